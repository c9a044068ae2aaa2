import { UnavailableScreen } from "../../components/unavailable";

export default function Page() {
  return (
    <UnavailableScreen
      title="Display Name & KYC"
      icon="badge"
      purpose="Your display name and the compliance documents for business verification."
    />
  );
}
