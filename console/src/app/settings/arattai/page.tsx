import { useSearchParams } from "react-router-dom";
import { UnavailableScreen } from "../../../components/unavailable";
import { ArattaiOAuthReturn, returnedCode } from "./oauth-return";

export default function Page() {
  const [params] = useSearchParams();
  // The return from Arattai's consent page is handled here whatever else the screen offers.
  if (returnedCode(params) || params.get("arattai_error")) return <ArattaiOAuthReturn />;
  return (
    <UnavailableScreen
      title="Arattai Connection"
      icon="plug"
      purpose="The credentials and OAuth connection of your Arattai Business number."
    />
  );
}
