import { UnavailableScreen } from "../../components/unavailable";

export default function Page() {
  return (
    <UnavailableScreen
      title="Dashboard"
      icon="dashboard"
      purpose="Your workspace's conversations, response times and campaign results at a glance."
    />
  );
}
