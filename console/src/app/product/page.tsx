import { PublicUnavailable } from "../../components/unavailable";

export default function ProductPage() {
  return <PublicUnavailable title="Product" purpose="What Vornic does for teams on Arattai Business." />;
}
