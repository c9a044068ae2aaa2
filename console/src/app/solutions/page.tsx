import { PublicUnavailable } from "../../components/unavailable";

export default function SolutionsPage() {
  return <PublicUnavailable title="Solutions" purpose="How businesses in different industries use Vornic." />;
}
