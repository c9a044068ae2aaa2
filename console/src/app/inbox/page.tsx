import { UnavailableScreen } from "../../components/unavailable";

export default function Page() {
  return (
    <UnavailableScreen
      title="Shared Inbox"
      icon="inbox"
      purpose="Customer conversations from your Arattai Business number, shared by your whole team."
    />
  );
}
