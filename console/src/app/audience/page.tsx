import { UnavailableScreen } from "../../components/unavailable";

export default function Page() {
  return (
    <UnavailableScreen
      title="Audience"
      icon="audience"
      purpose="Audience lists for broadcast campaigns."
    />
  );
}
