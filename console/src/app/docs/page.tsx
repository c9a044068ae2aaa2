import { PublicUnavailable } from "../../components/unavailable";

export default function DocsPage() {
  return <PublicUnavailable title="Developer Docs" purpose="The public API, tenant webhooks and their signatures." />;
}
