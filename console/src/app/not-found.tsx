import { Link } from "react-router-dom";

export default function NotFoundPage() {
  return (
    <main className="status-page">
      <div className="status-code">404</div>
      <p>This page could not be found.</p>
      <div className="status-actions">
        <Link to="/" className="btn btn-secondary">
          Go to the start page
        </Link>
        <Link to="/login" className="btn btn-primary">
          Sign In
        </Link>
      </div>
    </main>
  );
}
