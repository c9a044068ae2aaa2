import { UnavailableScreen } from "../../components/unavailable";

export default function Page() {
  return (
    <UnavailableScreen
      title="Canned Responses"
      icon="reply"
      purpose="Saved replies your agents can insert in one click."
    />
  );
}
