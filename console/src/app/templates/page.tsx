import { UnavailableScreen } from "../../components/unavailable";

export default function Page() {
  return (
    <UnavailableScreen
      title="Message Templates"
      icon="template"
      purpose="Templates approved by Arattai for messages outside the service window."
    />
  );
}
