// Loaded the way a bundler's pages load their code (a module script marked crossorigin), to
// show that scripts of the host's own origin run.
window.__moduleLoaded = true;
