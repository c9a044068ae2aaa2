import { UnavailableScreen } from "../../components/unavailable";

export default function Page() {
  return (
    <UnavailableScreen
      title="Analytics"
      icon="chart"
      purpose="Message volumes, delivery and response figures for this workspace."
    />
  );
}
