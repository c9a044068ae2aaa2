import { usePageTitle } from "../../lib/use-page-title";
import { OnboardingErrorBoundary } from "./error-boundary";
import { OnboardingWizard } from "./wizard";

export default function OnboardingPage() {
  usePageTitle("Workspace Setup");
  return (
    <OnboardingErrorBoundary>
      <OnboardingWizard />
    </OnboardingErrorBoundary>
  );
}
