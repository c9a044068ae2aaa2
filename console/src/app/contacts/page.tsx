import { UnavailableScreen } from "../../components/unavailable";

export default function Page() {
  return (
    <UnavailableScreen
      title="Contacts"
      icon="users"
      purpose="Your customers, their details and their marketing consent."
    />
  );
}
