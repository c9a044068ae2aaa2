import { useEffect } from "react";
import { useRouteError } from "react-router-dom";

/** Shown when a page fails while rendering. */
export default function ErrorPage() {
  const error = useRouteError();
  useEffect(() => {
    console.error("[Console Page Error]", error);
  }, [error]);
  return (
    <main className="status-page">
      <div className="status-code">500</div>
      <p>Something went wrong while showing this page. Please reload it, or try again shortly.</p>
      <div className="status-actions">
        <button type="button" className="btn btn-primary" onClick={() => window.location.reload()}>
          Reload page
        </button>
      </div>
    </main>
  );
}
