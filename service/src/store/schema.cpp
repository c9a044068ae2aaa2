/*
 * Gives the store's shape as SQL text, with the column and index lists that bring older files up
 * to it and the splitter that cuts a script into single statements. Every CREATE carries IF NOT
 * EXISTS, so a second run leaves an existing table as it is, and a column added to a script needs
 * an entry in `kColumnRepairs` too. Some columns stand only in that list:
 * `idx_webhook_debug_logs_workspace` needs the `workspace_id` that a repair adds to
 * `arattai_webhook_debug_logs`, so the repair must run between that table and that index, even in
 * a new file. The audience tables refer to `workspaces` and `contacts` from the tenant script.
 */
#include "store/schema.h"

#include <cctype>

// Conventions: identifiers are text; timestamps integer whole seconds; booleans integer 1/0
// (read true only when exactly 1); JSON values serialised once as text.
// References: `ON DELETE CASCADE` where the row is owned by its parent; no action (the store's
// default) where the parent is only named, so deleting a named parent fails while the row
// exists, yet a cascade that removes both in one statement succeeds.
// The scripts carry no SQL comments and no ";" inside literals: they are split at ";" and
// their white space is collapsed before they run.

namespace vornic::store::schema {

// Accounts (at the end of the tenant script): `auth_attempts` holds one row per failed sign-in,
// two-factor or password-reset attempt per account and per client address, for the attempt limits.
// Inbox (at the end of the tenant script): the conversation list by activity with an id
// tie-break (offset pages neither skip nor repeat), the same by status, and the contact book by
// last update.
// clang-format off
const std::string_view kTenantScript = R"SQL(
CREATE TABLE IF NOT EXISTS users (
  id text PRIMARY KEY,
  email text NOT NULL UNIQUE,
  password_hash text,
  name text NOT NULL,
  role text NOT NULL DEFAULT 'OWNER',
  avatar_url text,
  phone_number text,
  job_title text,
  two_factor_enabled integer NOT NULL DEFAULT 0,
  two_factor_secret text,
  two_factor_recovery_codes text,
  is_frozen integer NOT NULL DEFAULT 0,
  frozen_at integer,
  freeze_reason text,
  created_at integer NOT NULL,
  updated_at integer NOT NULL,
  session_version integer NOT NULL DEFAULT 0
);

CREATE TABLE IF NOT EXISTS user_sessions (
  id text PRIMARY KEY,
  user_id text NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  device_name text NOT NULL,
  browser text NOT NULL,
  os text NOT NULL,
  ip_address text,
  is_current integer NOT NULL DEFAULT 1,
  last_active_at integer NOT NULL,
  created_at integer NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_user_sessions_user ON user_sessions (user_id);

CREATE TABLE IF NOT EXISTS organizations (
  id text PRIMARY KEY,
  name text NOT NULL,
  slug text NOT NULL UNIQUE,
  created_at integer NOT NULL,
  updated_at integer NOT NULL
);

CREATE TABLE IF NOT EXISTS workspaces (
  id text PRIMARY KEY,
  org_id text NOT NULL REFERENCES organizations(id) ON DELETE CASCADE,
  name text NOT NULL,
  api_key text,
  created_at integer NOT NULL,
  api_key_encrypted text
);
CREATE INDEX IF NOT EXISTS idx_workspaces_org ON workspaces (org_id);
CREATE UNIQUE INDEX IF NOT EXISTS idx_workspaces_api_key ON workspaces (api_key)
  WHERE api_key IS NOT NULL;

CREATE TABLE IF NOT EXISTS workspace_members (
  id text PRIMARY KEY,
  workspace_id text NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  user_id text NOT NULL,
  email text NOT NULL,
  name text NOT NULL,
  role text NOT NULL DEFAULT 'AGENT',
  created_at integer NOT NULL
);
CREATE UNIQUE INDEX IF NOT EXISTS idx_unique_workspace_member
  ON workspace_members (workspace_id, user_id);
CREATE INDEX IF NOT EXISTS idx_workspace_members_user ON workspace_members (user_id);

CREATE TABLE IF NOT EXISTS brand_profiles (
  id text PRIMARY KEY,
  workspace_id text NOT NULL UNIQUE REFERENCES workspaces(id) ON DELETE CASCADE,
  business_name text NOT NULL DEFAULT '',
  legal_entity_name text NOT NULL DEFAULT '',
  bio text NOT NULL DEFAULT '',
  category text NOT NULL DEFAULT '',
  handle text DEFAULT '',
  allow_promotions integer DEFAULT 1,
  street_address text NOT NULL DEFAULT '',
  city text NOT NULL DEFAULT '',
  country text NOT NULL DEFAULT '',
  latitude text NOT NULL DEFAULT '',
  longitude text NOT NULL DEFAULT '',
  website_url text NOT NULL DEFAULT '',
  privacy_url text NOT NULL DEFAULT '',
  terms_url text NOT NULL DEFAULT '',
  support_email text NOT NULL DEFAULT '',
  support_phone text NOT NULL DEFAULT '',
  arattai_display_name text NOT NULL DEFAULT '',
  time_zone text NOT NULL DEFAULT '',
  logo_url text,
  cover_images text NOT NULL DEFAULT '[]',
  updated_at integer NOT NULL
);

CREATE TABLE IF NOT EXISTS contacts (
  id text PRIMARY KEY,
  workspace_id text NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  arattai_user_id text NOT NULL,
  phone_number text,
  name text,
  avatar_url text,
  source text NOT NULL DEFAULT 'DIRECT',
  tags text NOT NULL DEFAULT '[]',
  custom_attributes text DEFAULT '{}',
  marketing_consent text NOT NULL DEFAULT 'OPTED_IN',
  opted_out_at integer,
  opted_in_at integer,
  created_at integer NOT NULL,
  updated_at integer NOT NULL
);
CREATE UNIQUE INDEX IF NOT EXISTS idx_contacts_workspace_user
  ON contacts (workspace_id, arattai_user_id);
CREATE INDEX IF NOT EXISTS idx_contacts_phone ON contacts (workspace_id, phone_number);

CREATE TABLE IF NOT EXISTS conversations (
  id text PRIMARY KEY,
  workspace_id text NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  contact_id text NOT NULL REFERENCES contacts(id) ON DELETE CASCADE,
  assigned_user_id text,
  status text NOT NULL DEFAULT 'OPEN',
  session_expires_at integer,
  unread_count integer NOT NULL DEFAULT 0,
  last_message_snippet text,
  last_message_at integer NOT NULL,
  created_at integer NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_conversations_workspace_status
  ON conversations (workspace_id, status);
CREATE INDEX IF NOT EXISTS idx_conversations_last_msg
  ON conversations (workspace_id, last_message_at);
CREATE INDEX IF NOT EXISTS idx_conversations_session_expiry
  ON conversations (workspace_id, session_expires_at);
CREATE UNIQUE INDEX IF NOT EXISTS idx_conversations_contact ON conversations (contact_id);

CREATE TABLE IF NOT EXISTS messages (
  id text PRIMARY KEY,
  workspace_id text NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  conversation_id text NOT NULL REFERENCES conversations(id) ON DELETE CASCADE,
  direction text NOT NULL,
  type text NOT NULL DEFAULT 'TEXT',
  content text,
  media_url text,
  media_metadata text,
  arattai_message_id text,
  status text NOT NULL DEFAULT 'PENDING',
  metadata text,
  created_at integer NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_messages_conv_cursor
  ON messages (conversation_id, created_at, id);
CREATE INDEX IF NOT EXISTS idx_messages_arattai_id ON messages (arattai_message_id);
CREATE UNIQUE INDEX IF NOT EXISTS idx_messages_workspace_arattai_id
  ON messages (workspace_id, arattai_message_id)
  WHERE arattai_message_id IS NOT NULL AND arattai_message_id <> '';

CREATE TABLE IF NOT EXISTS templates (
  id text PRIMARY KEY,
  workspace_id text NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  arattai_template_id text NOT NULL,
  name text NOT NULL,
  category text NOT NULL,
  language text NOT NULL DEFAULT 'en',
  status text NOT NULL,
  body_text text NOT NULL,
  variables text DEFAULT '[]',
  components text NOT NULL DEFAULT '[]',
  created_at integer NOT NULL,
  updated_at integer NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_templates_workspace ON templates (workspace_id);

CREATE TABLE IF NOT EXISTS canned_responses (
  id text PRIMARY KEY,
  workspace_id text NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  shortcut text NOT NULL,
  title text NOT NULL,
  message text NOT NULL,
  type text NOT NULL DEFAULT 'TEXT',
  metadata text,
  created_at integer NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_canned_responses_workspace
  ON canned_responses (workspace_id, created_at);
CREATE UNIQUE INDEX IF NOT EXISTS idx_canned_responses_starter
  ON canned_responses (workspace_id, shortcut)
  WHERE shortcut IN ('welcome', 'hours', 'contact', 'about')
    AND id GLOB ('can_*_' || shortcut);

CREATE TABLE IF NOT EXISTS campaigns (
  id text PRIMARY KEY,
  workspace_id text NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  name text NOT NULL,
  template_id text NOT NULL REFERENCES templates(id),
  status text NOT NULL DEFAULT 'DRAFT',
  target_tag text,
  target_list_id text,
  template_variables text,
  total_recipients integer NOT NULL DEFAULT 0,
  sent_count integer NOT NULL DEFAULT 0,
  delivered_count integer NOT NULL DEFAULT 0,
  read_count integer NOT NULL DEFAULT 0,
  failed_count integer NOT NULL DEFAULT 0,
  error_message text,
  scheduled_at integer,
  completed_at integer,
  created_at integer NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_campaigns_workspace ON campaigns (workspace_id, created_at);
CREATE INDEX IF NOT EXISTS idx_campaigns_template ON campaigns (template_id);
CREATE INDEX IF NOT EXISTS idx_campaigns_status_schedule ON campaigns (status, scheduled_at);

CREATE TABLE IF NOT EXISTS tenant_webhooks (
  id text PRIMARY KEY,
  workspace_id text NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  name text NOT NULL,
  url text NOT NULL,
  secret_key text NOT NULL,
  subscribed_events text NOT NULL,
  is_active integer NOT NULL DEFAULT 1,
  created_at integer NOT NULL,
  updated_at integer NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_tenant_webhooks_workspace ON tenant_webhooks (workspace_id);

CREATE TABLE IF NOT EXISTS tenant_webhook_logs (
  id text PRIMARY KEY,
  webhook_id text NOT NULL REFERENCES tenant_webhooks(id) ON DELETE CASCADE,
  event text NOT NULL,
  payload text NOT NULL,
  response_status integer,
  response_body text,
  attempts integer NOT NULL DEFAULT 1,
  delivered_at integer NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_tenant_webhook_logs_webhook
  ON tenant_webhook_logs (webhook_id, delivered_at);

CREATE TABLE IF NOT EXISTS arattai_credentials (
  id text PRIMARY KEY,
  workspace_id text NOT NULL UNIQUE REFERENCES workspaces(id) ON DELETE CASCADE,
  company_id text NOT NULL,
  access_token_encrypted text NOT NULL,
  refresh_token_encrypted text,
  token_expires_at integer,
  primary_shared_secret text NOT NULL,
  secondary_shared_secret text,
  phone_number text,
  business_name text,
  webhook_verified integer NOT NULL DEFAULT 0,
  oauth_client_id text,
  oauth_client_secret text,
  updated_at integer NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_arattai_credentials_company ON arattai_credentials (company_id);
CREATE INDEX IF NOT EXISTS idx_arattai_credentials_phone ON arattai_credentials (phone_number);

CREATE TABLE IF NOT EXISTS password_reset_tokens (
  id text PRIMARY KEY,
  user_id text NOT NULL REFERENCES users(id) ON DELETE CASCADE,
  email text NOT NULL,
  token text NOT NULL UNIQUE,
  expires_at integer NOT NULL,
  used integer NOT NULL DEFAULT 0,
  created_at integer NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_password_reset_token ON password_reset_tokens (token);
CREATE INDEX IF NOT EXISTS idx_password_reset_email ON password_reset_tokens (email);
CREATE INDEX IF NOT EXISTS idx_password_reset_user ON password_reset_tokens (user_id);

CREATE TABLE IF NOT EXISTS automations (
  id text PRIMARY KEY,
  workspace_id text NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  name text NOT NULL,
  trigger_type text NOT NULL,
  template_id text NOT NULL REFERENCES templates(id),
  is_active integer NOT NULL DEFAULT 1,
  dispatch_hour integer NOT NULL DEFAULT 9,
  last_executed_at integer,
  total_triggered integer NOT NULL DEFAULT 0,
  created_at integer NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_automations_workspace ON automations (workspace_id);
CREATE INDEX IF NOT EXISTS idx_automations_template ON automations (template_id);

CREATE TABLE IF NOT EXISTS kyc_documents (
  id text PRIMARY KEY,
  workspace_id text NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  title text NOT NULL,
  type text NOT NULL,
  status text NOT NULL DEFAULT 'IN_REVIEW',
  file_size text NOT NULL,
  file_url text,
  uploaded_at integer NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_kyc_documents_workspace ON kyc_documents (workspace_id);

CREATE TABLE IF NOT EXISTS mini_apps (
  id text PRIMARY KEY,
  workspace_id text NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  name text NOT NULL,
  url text NOT NULL,
  description text,
  is_pinned integer NOT NULL DEFAULT 0,
  created_at integer NOT NULL,
  updated_at integer NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_mini_apps_workspace ON mini_apps (workspace_id);

CREATE TABLE IF NOT EXISTS tenant_files (
  id text PRIMARY KEY,
  workspace_id text NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  folder text NOT NULL,
  file_path text NOT NULL UNIQUE,
  file_name text NOT NULL,
  mime_type text NOT NULL,
  file_size integer NOT NULL,
  file_data text NOT NULL,
  public_url text NOT NULL,
  created_at integer NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_tenant_files_workspace ON tenant_files (workspace_id, folder);

CREATE TABLE IF NOT EXISTS arattai_webhook_debug_logs (
  id text PRIMARY KEY,
  method text,
  event_group text,
  url text,
  headers text,
  query text,
  body text,
  ip text,
  created_at text
);

CREATE TABLE IF NOT EXISTS auth_attempts (
  scope text NOT NULL,
  subject text NOT NULL,
  created_at integer NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_auth_attempts_subject ON auth_attempts (scope, subject, created_at);

CREATE INDEX IF NOT EXISTS idx_conversations_workspace_recent
  ON conversations (workspace_id, last_message_at, id);
CREATE INDEX IF NOT EXISTS idx_conversations_workspace_status_recent
  ON conversations (workspace_id, status, last_message_at, id);
CREATE INDEX IF NOT EXISTS idx_contacts_workspace_updated
  ON contacts (workspace_id, updated_at);
)SQL"
// --- inbound events: events held while ingestion is paused (or after a failed attempt), in
// arrival order (`seq`, arrival time in ms), with what routing and the signature check need;
// replayed through the same pipeline once ingestion is open. `parked` rows failed too often and
// wait for a person. The partial index finds the replies a customer message marks read without
// reading the conversation's whole history. The business number of an event is found through
// the digits of the stored numbers (written with the usual separators), not by reading every row.
R"SQL(
CREATE TABLE IF NOT EXISTS inbound_event_buffer (
  seq integer PRIMARY KEY AUTOINCREMENT,
  event_group text NOT NULL,
  query_string text NOT NULL DEFAULT '',
  headers text NOT NULL DEFAULT '{}',
  body blob NOT NULL,
  log_id text,
  reason text NOT NULL DEFAULT 'PAUSED',
  attempts integer NOT NULL DEFAULT 0,
  last_error text,
  next_attempt_ms integer NOT NULL DEFAULT 0,
  parked integer NOT NULL DEFAULT 0,
  received_ms integer NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_inbound_event_buffer_pending ON inbound_event_buffer (parked, seq);
CREATE INDEX IF NOT EXISTS idx_webhook_debug_logs_workspace
  ON arattai_webhook_debug_logs (workspace_id, created_at);
CREATE INDEX IF NOT EXISTS idx_messages_outbound_unread ON messages (conversation_id)
  WHERE direction = 'OUTBOUND' AND status IN ('SENT', 'DELIVERED');
CREATE INDEX IF NOT EXISTS idx_arattai_credentials_phone_digits ON arattai_credentials (
  replace(replace(replace(replace(replace(replace(phone_number, '+', ''), ' ', ''), '-', ''),
  '(', ''), ')', ''), '.', ''));
)SQL";
// clang-format on

const std::string_view kAudienceScript = R"SQL(
CREATE TABLE IF NOT EXISTS audience_lists (
  id text PRIMARY KEY,
  workspace_id text NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  name text NOT NULL,
  description text,
  created_at integer NOT NULL,
  updated_at integer NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_audience_lists_workspace ON audience_lists (workspace_id);

CREATE TABLE IF NOT EXISTS audience_list_members (
  id text PRIMARY KEY,
  workspace_id text NOT NULL REFERENCES workspaces(id) ON DELETE CASCADE,
  list_id text NOT NULL REFERENCES audience_lists(id) ON DELETE CASCADE,
  contact_id text NOT NULL REFERENCES contacts(id) ON DELETE CASCADE,
  status text NOT NULL DEFAULT 'SUBSCRIBED',
  unsubscribed_at integer,
  unsubscribe_reason text,
  created_at integer NOT NULL
);
CREATE INDEX IF NOT EXISTS idx_audience_members_list
  ON audience_list_members (workspace_id, list_id);
CREATE INDEX IF NOT EXISTS idx_audience_members_contact
  ON audience_list_members (workspace_id, contact_id);
CREATE INDEX IF NOT EXISTS idx_audience_members_list_ref ON audience_list_members (list_id);
CREATE INDEX IF NOT EXISTS idx_audience_members_contact_ref ON audience_list_members (contact_id);
)SQL";

// These tables refer to no other table, so this script does not depend on the other two having
// run. It creates no rows: the defaults take effect only when a row is inserted. A
// `system_maintenance_config` row given just `id` and `updated_at` starts with `global_mode` and
// `banner_enabled` at 0 and the five feature switches at 1. Changing a default here reaches new
// files only, since an existing table is left alone. `event` is unique, so an event can have one
// e-mail template at most. Text inside the literals also passes through `split_script`, so a
// double blank in `notice_message` would be stored as one.
const std::string_view kGovernanceScript = R"SQL(
CREATE TABLE IF NOT EXISTS system_cron_tasks (
  id text PRIMARY KEY,
  name text NOT NULL,
  category text NOT NULL DEFAULT 'SYSTEM',
  interval_minutes integer NOT NULL DEFAULT 1,
  is_enabled integer NOT NULL DEFAULT 1,
  last_run_at integer,
  last_duration_ms integer NOT NULL DEFAULT 0,
  last_status text NOT NULL DEFAULT 'IDLE',
  last_error text,
  total_runs integer NOT NULL DEFAULT 0,
  updated_at integer NOT NULL
);

CREATE TABLE IF NOT EXISTS system_maintenance_config (
  id text PRIMARY KEY,
  global_mode integer NOT NULL DEFAULT 0,
  notice_title text NOT NULL DEFAULT 'Scheduled System Maintenance in Progress',
  notice_message text NOT NULL DEFAULT 'Vornic is currently performing scheduled infrastructure upgrades. Your inbound Arattai message queues and webhooks remain safely queued.',
  webhook_ingestion integer NOT NULL DEFAULT 1,
  campaign_dispatch integer NOT NULL DEFAULT 1,
  registrations_open integer NOT NULL DEFAULT 1,
  mini_apps_active integer NOT NULL DEFAULT 1,
  tenant_webhooks integer NOT NULL DEFAULT 1,
  allowed_ips text NOT NULL DEFAULT '["127.0.0.1"]',
  banner_enabled integer NOT NULL DEFAULT 0,
  banner_type text NOT NULL DEFAULT 'warning',
  banner_message text NOT NULL DEFAULT '',
  updated_at integer NOT NULL
);

CREATE TABLE IF NOT EXISTS system_email_templates (
  id text PRIMARY KEY,
  name text NOT NULL,
  event text NOT NULL UNIQUE,
  category text NOT NULL DEFAULT 'system',
  subject text NOT NULL,
  body text NOT NULL,
  variables text NOT NULL DEFAULT '[]',
  is_enabled integer NOT NULL DEFAULT 1,
  updated_at integer NOT NULL
);
)SQL";

// The first group in the order older stores met them; the last two came with per-user session
// versions and hashed workspace tokens.
const std::vector<ColumnRepair> kColumnRepairs = {
    {"contacts", "source", "text DEFAULT 'DIRECT'"},
    {"workspaces", "api_key", "text"},
    {"contacts", "marketing_consent", "text DEFAULT 'OPTED_IN'"},
    {"contacts", "opted_out_at", "integer"},
    {"contacts", "opted_in_at", "integer"},
    {"campaigns", "target_list_id", "text"},
    {"users", "freeze_reason", "text"},
    {"users", "is_frozen", "integer DEFAULT 0 NOT NULL"},
    {"users", "frozen_at", "integer"},
    {"arattai_credentials", "refresh_token_encrypted", "text"},
    {"arattai_credentials", "token_expires_at", "integer"},
    {"arattai_credentials", "oauth_client_id", "text"},
    {"arattai_credentials", "oauth_client_secret", "text"},
    {"brand_profiles", "handle", "text DEFAULT ''"},
    {"brand_profiles", "allow_promotions", "integer DEFAULT 1"},
    {"brand_profiles", "time_zone", "text DEFAULT ''"},
    {"campaigns", "target_tag", "text"},
    {"campaigns", "template_variables", "text"},
    {"campaigns", "error_message", "text"},
    {"templates", "components", "text"},
    {"templates", "created_at", "integer"},
    {"users", "session_version", "integer NOT NULL DEFAULT 0"},
    {"workspaces", "api_key_encrypted", "text"},
    // teams and workspaces: SHA-256 hex of the secret in a member's current invitation token
    // (NULL once accepted), which makes each invitation single-use and revocable.
    {"workspace_members", "invite_secret_hash", "text"},
    // inbound events: the workspace a diagnostic capture was attributed to, and whether its
    // signature verified (NULL: not checked).
    {"arattai_webhook_debug_logs", "workspace_id", "text"},
    {"arattai_webhook_debug_logs", "signature_verified", "integer"},
};

// IF NOT EXISTS looks at an index's name and not at its shape, so an older index of the same name
// would stay in place unnoticed; that is why these are listed with their full shape. Name,
// uniqueness and column order must agree with the CREATE INDEX statement in `kTenantScript`,
// because that statement is what rebuilds the index. A change to one needs the same change in the
// other. SQLite refuses to create a unique index over rows that already hold duplicates, which
// matters for the first two entries. The shape has no place for a WHERE clause, so a partial index
// can't be fully described here.
const std::vector<IndexShape> kUpgradedIndexes = {
    {"idx_unique_workspace_member", "workspace_members", true, {"workspace_id", "user_id"}},
    {"idx_contacts_workspace_user", "contacts", true, {"workspace_id", "arattai_user_id"}},
    {"idx_messages_conv_cursor", "messages", false, {"conversation_id", "created_at", "id"}},
};

// Makes one pass over the characters and knows nothing of SQL: a ";" ends a piece even inside
// quotes or a trigger body. A "--" comment would do harm as well, since its line end becomes a
// blank and the rest of the statement would then belong to the comment. For example, " a
// int;\n\n;b " gives "a int" and "b": the first ";" closes "a int", the second finds nothing
// collected, and "b" is taken at the end of the text. An empty script gives an empty list.
std::vector<std::string> split_script(std::string_view script) {
  // Pieces keep the order of the script, and that order matters when they are run: a table's
  // CREATE stands before the indexes on it, and SQLite refuses an index on a table that does not
  // exist yet. `kAudienceScript`, for instance, yields seven pieces, two tables and five indexes,
  // with each table ahead of its own indexes.
  std::vector<std::string> pieces;
  // The statement being collected. It never starts with a blank, never holds two collected blanks
  // in a row, and has no tab or line break, because white space enters it only through the one
  // guarded line below. Both the trimming and the test for an empty piece rely on this.
  std::string current;
  // Closes the current piece; used at each ";" and once more at the end of the text. It works on
  // `pieces` and `current` by reference, so it has to stay local to this call. The loop strips at
  // most one blank, as runs were already collapsed on the way in: "a int \n ;" has become "a int "
  // by the time the ";" arrives, and one step leaves "a int".
  auto flush = [&] {
    while (!current.empty() && current.back() == ' ') current.pop_back();
    // The empty test comes after the trimming and drops what lies between two adjacent ";" or
    // after the last one, so no blank statement reaches the caller. The text is moved into the
    // list, which avoids copying a long CREATE TABLE.
    if (!current.empty()) pieces.push_back(std::move(current));
    // A string that has been moved from is valid but its content is unspecified, so it must be
    // cleared before the next statement is collected. Without this, leftovers could end up at the
    // front of the next piece.
    current.clear();
  };
  // Goes byte by byte, not by Unicode character. The cast to `unsigned char` below is needed
  // because `std::isspace` has undefined behaviour for negative values, which a plain `char` from
  // non-ASCII text can have. What counts as white space follows the C locale in force; in the
  // default one it is blank, tab, line feed, vertical tab, form feed and carriage return.
  for (char c : script) {
    // The separator itself is never copied, so a piece carries no ";" of its own.
    if (c == ';') {
      // Called even when nothing has been collected; `flush` itself decides whether there is a
      // piece to keep.
      flush();
    } else if (std::isspace(static_cast<unsigned char>(c))) {
      // A blank is added only after some text and only if the last character isn't one already,
      // which removes leading white space and collapses runs in one step. "id text,\n  name text"
      // becomes "id text, name text": the line feed adds one blank and the two blanks after it add
      // none. The same happens inside quoted text, where a line break would turn into a blank.
      if (!current.empty() && current.back() != ' ') current.push_back(' ');
    } else {
      // Everything else goes in unchanged, quotes and letter case included, so literals such as
      // 'OWNER' keep their exact spelling.
      current.push_back(c);
    }
  }
  // Takes up a last statement that has no ";" after it, which would otherwise be lost. The scripts
  // above end with ";" and a line feed; that line feed was skipped because `current` was empty, so
  // this call adds nothing for them. `kGovernanceScript` therefore gives exactly three pieces, one
  // for each of its ";".
  flush();
  // Each piece returned is non-empty, has no blank at either end and is meant to be run as a
  // statement by itself. A caller that joins pieces again must put the ";" back between them.
  return pieces;
}

}  // namespace vornic::store::schema
