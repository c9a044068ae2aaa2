import { Component, type ErrorInfo, type ReactNode } from "react";

interface State {
  failed: boolean;
}

/** A rendering failure inside the wizard: the draft in local storage survives a reload. */
export class OnboardingErrorBoundary extends Component<{ children: ReactNode }, State> {
  state: State = { failed: false };

  static getDerivedStateFromError(): State {
    return { failed: true };
  }

  componentDidCatch(error: Error, info: ErrorInfo) {
    console.error("[Onboarding Runtime Error Caught]", error, info.componentStack);
  }

  private reload = () => {
    this.setState({ failed: false });
    window.location.reload();
  };

  render() {
    if (!this.state.failed) return this.props.children;
    return (
      <main className="status-page" role="alert">
        <h1>Workspace Setup Interrupted</h1>
        <p>Your progress has been preserved in local storage. Click below to reload your onboarding session.</p>
        <div className="status-actions">
          <button type="button" className="btn btn-primary" onClick={this.reload}>
            Reload Onboarding Session
          </button>
        </div>
      </main>
    );
  }
}
