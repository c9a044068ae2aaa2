import { UnavailableScreen } from "../../components/unavailable";

export default function Page() {
  return (
    <UnavailableScreen
      title="Broadcast Campaigns"
      icon="broadcast"
      purpose="Template broadcasts to your opted-in audience lists."
    />
  );
}
