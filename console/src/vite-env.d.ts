/// <reference types="vite/client" />

/** The service's public origin (env PUBLIC_APP_URL when the console was built). */
declare const __PUBLIC_APP_URL__: string;
