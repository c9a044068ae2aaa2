export function LoadingScreen({ message = "Loading dashboard...", fullScreen = true }: { message?: string; fullScreen?: boolean }) {
  return (
    <div className={`loading-screen${fullScreen ? " full" : ""}`} role="status" aria-live="polite">
      <span className="spinner" aria-hidden="true" />
      <span>{message}</span>
    </div>
  );
}
