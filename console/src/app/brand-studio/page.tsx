import { UnavailableScreen } from "../../components/unavailable";

export default function Page() {
  return (
    <UnavailableScreen
      title="Brand Asset Studio"
      icon="brand"
      purpose="Your business profile, logo and cover images as customers see them on Arattai."
    />
  );
}
