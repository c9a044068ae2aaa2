import { UnavailableScreen } from "../../../components/unavailable";

export default function Page() {
  return (
    <UnavailableScreen
      title="Webhooks"
      icon="webhook"
      purpose="Signed event deliveries to your own systems."
    />
  );
}
