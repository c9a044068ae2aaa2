import { UnavailableScreen } from "../../../components/unavailable";

export default function Page() {
  return (
    <UnavailableScreen
      title="Team & Roles"
      icon="team"
      purpose="Invite team members and choose their roles."
    />
  );
}
