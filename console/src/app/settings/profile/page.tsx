import { UnavailableScreen } from "../../../components/unavailable";

export default function Page() {
  return (
    <UnavailableScreen
      title="My Profile"
      icon="user"
      purpose="Your profile, two-factor authentication, workspaces and notification preferences."
    />
  );
}
