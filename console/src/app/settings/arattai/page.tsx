import { UnavailableScreen } from "../../../components/unavailable";

export default function Page() {
  return (
    <UnavailableScreen
      title="Arattai Connection"
      icon="plug"
      purpose="The credentials and OAuth connection of your Arattai Business number."
    />
  );
}
