import { PublicUnavailable } from "../../components/unavailable";

export default function AdminPage() {
  return <PublicUnavailable title="Platform Administration" purpose="Tenants, maintenance switches, e-mail templates and background tasks." />;
}
