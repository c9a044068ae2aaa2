import { OnboardingErrorBoundary } from "./error-boundary";
import { OnboardingWizard } from "./wizard";

export default function OnboardingPage() {
  return (
    <OnboardingErrorBoundary>
      <OnboardingWizard />
    </OnboardingErrorBoundary>
  );
}
