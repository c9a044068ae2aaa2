import { UnavailableScreen } from "../../components/unavailable";

export default function Page() {
  return (
    <UnavailableScreen
      title="In-Chat Mini-Apps"
      icon="apps"
      purpose="Mini-apps your customers can open inside an Arattai conversation."
    />
  );
}
