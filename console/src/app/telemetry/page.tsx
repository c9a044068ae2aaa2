import { UnavailableScreen } from "../../components/unavailable";

export default function Page() {
  return (
    <UnavailableScreen
      title="Channel Telemetry"
      icon="pulse"
      purpose="Webhook deliveries and the health of your Arattai channel."
    />
  );
}
