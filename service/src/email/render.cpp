// Stored templates to HTML: placeholder substitution, the light markup and the fixed layout.
#include <exception>
#include <vector>

#include "core/log.h"
#include "core/settings.h"
#include "core/text.h"
#include "email/email.h"
#include "email/page.h"
#include "store/db.h"

namespace vornic::email {

namespace {

constexpr std::string_view kTemplateByEvent =
    "SELECT category, subject, body, is_enabled FROM system_email_templates WHERE event = ?1";

constexpr std::string_view kParagraphOpen =
    "<p style=\"margin:0 0 16px;line-height:1.6;color:#334155;font-size:14px\">";
constexpr std::string_view kBlockquoteOpen =
    "<blockquote style=\"border-left:3px solid #d97706;margin:12px 0;padding-left:12px;"
    "color:#475569\">";

// Placeholders with a value become a marker that the markup passes through untouched; the
// escaped values replace the markers once the markup is done.
constexpr char kMarkerOpen = '\x01';
// These two characters are reserved: normalize_newlines removes them from template text, so a
// marker found later can only come from substitution or from a value that is already resolved.
constexpr char kMarkerClose = '\x02';

std::string normalize_newlines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out.push_back('\n');
      // Skips the second half of "\r\n" so that it counts as one line break, not as a blank line
      // that would start a new paragraph.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (text[i] != kMarkerOpen && text[i] != kMarkerClose) {
      out.push_back(text[i]);
    }
  }
  return out;
}

// One left-to-right pass: each "{{name}}" with a supplied value is replaced through `emit`,
// every other character (unknown placeholders included) is copied.
template <typename Emit>
std::string substitute(std::string_view text, const std::map<std::string, std::string>& values,
                       Emit&& emit) {
  std::string out;
  size_t i = 0;
  while (i < text.size()) {
    size_t open = text.find("{{", i);
    if (open == std::string_view::npos) break;
    size_t close = text.find("}}", open + 2);
    if (close == std::string_view::npos) break;
    std::string name(text.substr(open + 2, close - open - 2));
    auto it = values.find(name);
    if (it == values.end()) {
      // Only the opening braces are copied, and the search resumes right behind them. In "{{x
      // {{name}}" the first attempt reads the unknown name "x {{name", and the second still finds
      // "name".
      out.append(text.substr(i, open + 2 - i));
      i = open + 2;
      continue;
    }
    out.append(text.substr(i, open - i));
    // "Hello {{user_name}}," without a name reads "Hello,".
    if (it->second.empty() && !out.empty() && out.back() == ' ' && close + 2 < text.size() &&
        std::string_view(",.;:!?").find(text[close + 2]) != std::string_view::npos) {
      out.pop_back();
    }
    // Runs for empty values as well, so in the body each replaced placeholder has its marker and
    // its entry in the list.
    emit(out, it->second);
    i = close + 2;
  }
  // Copies what follows the last replacement, including an opening "{{" that is never closed.
  out.append(text.substr(i));
  return out;
}

// Text between a pair of `marker` (shortest match, at least one character, within the line)
// wrapped in `tag`.
std::string pair_markup(std::string_view line, std::string_view marker, std::string_view tag) {
  std::string out;
  size_t i = 0;
  while (i < line.size()) {
    if (line.compare(i, marker.size(), marker) == 0) {
      // The extra 1 demands at least one character between the markers, so "****" stays as
      // written. An opening marker without a partner is also copied as plain text.
      size_t close = line.find(marker, i + marker.size() + 1);
      if (close != std::string_view::npos) {
        out += "<" + std::string(tag) + ">";
        out.append(line.substr(i + marker.size(), close - i - marker.size()));
        out += "</" + std::string(tag) + ">";
        i = close + marker.size();
        continue;
      }
    }
    out.push_back(line[i]);
    ++i;
  }
  return out;
}

std::string line_markup(std::string_view line) {
  // The double marker must be handled first. Run on "**a**", the single-star pass would pair the
  // second-nearest star and give "<em>*a</em>*".
  std::string out = pair_markup(pair_markup(line, "**", "strong"), "*", "em");
  // Tests the line while values are still markers, so a value that begins with ">" cannot turn its
  // line into a quotation.
  if (!out.empty() && out.front() == '>') {
    size_t start = out.find_first_not_of(" \t", 1);
    std::string rest = start == std::string::npos ? std::string() : out.substr(start);
    return std::string(kBlockquoteOpen) + rest + "</blockquote>";
  }
  return out;
}

std::string markup(std::string_view normalized) {
  std::vector<std::string> lines = split(normalized, '\n');
  std::string converted;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) converted.push_back('\n');
    // Inline markup is applied line by line before paragraphs are formed, so emphasis cannot span
    // a line break. Each quoted line also becomes a blockquote of its own.
    converted += line_markup(lines[i]);
  }
  std::string html;
  size_t start = 0;
  while (start <= converted.size()) {
    size_t end = converted.find("\n\n", start);
    std::string_view piece = std::string_view(converted).substr(
        start, end == std::string::npos ? std::string::npos : end - start);
    // Runs of more than two line breaks leave some at the edge of a piece. Trimming them avoids
    // stray <br> tags, and a piece of nothing but line breaks produces no paragraph.
    size_t first = piece.find_first_not_of('\n');
    size_t last = piece.find_last_not_of('\n');
    if (first != std::string_view::npos) {
      piece = piece.substr(first, last - first + 1);
      html += kParagraphOpen;
      for (char c : piece) {
        if (c == '\n') {
          html += "<br>";
        } else {
          html.push_back(c);
        }
      }
      html += "</p>";
    }
    if (end == std::string::npos) break;
    start = end + 2;
  }
  return html;
}

// Puts the escaped values in place of their markers in a single pass over the input. Inserted text
// is not scanned again, so stars or marker characters inside a value stay plain text.
std::string resolve_markers(std::string_view html, const std::vector<std::string>& escaped) {
  std::string out;
  out.reserve(html.size());
  for (size_t i = 0; i < html.size(); ++i) {
    if (html[i] == kMarkerOpen) {
      size_t close = html.find(kMarkerClose, i);
      if (close != std::string_view::npos) {
        // The digits between the markers are the position in `escaped`: the second replaced
        // placeholder carries 1. std::stoul throws on anything else, which is why stray marker
        // characters must be removed before substitution.
        size_t index = std::stoul(std::string(html.substr(i + 1, close - i - 1)));
        if (index < escaped.size()) out += escaped[index];
        i = close;
        continue;
      }
    }
    out.push_back(html[i]);
  }
  return out;
}

}  // namespace

std::string markup_to_html(std::string_view body) {
  return markup(normalize_newlines(body));
}

std::string card_page(std::string_view title, std::string_view inner_html) {
  std::string html;
  html += "<!DOCTYPE html><html><head><meta charset=\"utf-8\">";
  html += "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">";
  html += "<title>" + html_escape(title) + "</title></head>";
  html +=
      "<body style=\"margin:0;padding:32px 16px;background-color:#f8fafc;color:#0f172a;"
      "font-family:-apple-system,BlinkMacSystemFont,'Segoe UI',Roboto,Helvetica,Arial,"
      "sans-serif\">";
  html +=
      "<table role=\"presentation\" width=\"100%\" cellpadding=\"0\" cellspacing=\"0\" "
      "style=\"max-width:580px;margin:0 auto;background-color:#ffffff;border:1px solid #e2e8f0;"
      "border-radius:16px;padding:32px\"><tr><td>";
  // Inserted as it stands, unlike the title, so callers must pass finished HTML with its values
  // already escaped.
  html.append(inner_html);
  html += "</td></tr></table></body></html>";
  return html;
}

std::string label_and_heading(std::string_view label, std::string_view heading) {
  return "<div style=\"font-size:11px;font-weight:700;text-transform:uppercase;color:#d97706;"
         "letter-spacing:0.05em\">" +
         html_escape(label) +
         "</div><h1 style=\"font-size:22px;font-weight:800;color:#0f172a;margin:8px 0 24px\">" +
         html_escape(heading) + "</h1>";
}

std::string layout_html(const Settings& settings, std::string_view subject, std::string_view label,
                        std::string_view body_html) {
  std::string company = settings.company_name;
  if (!settings.company_address.empty()) {
    // Joins name and address with a comma, or uses the address alone when the name is empty. The
    // result is escaped once, where it enters the footer.
    company += company.empty() ? settings.company_address : ", " + settings.company_address;
  }
  // Label and subject are passed unescaped because label_and_heading and card_page escape them.
  // Escaping here as well would show "&amp;" to the reader.
  std::string inner = label_and_heading(to_upper(label), subject);
  inner.append(body_html);
  inner += "<hr style=\"border:none;border-top:1px solid #e2e8f0;margin:32px 0 16px\">";
  inner +=
      "<div style=\"font-size:11px;color:#94a3b8\">Vornic is the all-in-one CRM and customer "
      "engagement platform for Arattai Business.<br>" +
      html_escape(company) + "</div>";
  return card_page(subject, inner);
}

RenderedEmail render_system_email(store::Db& db, const Settings& settings, std::string_view event,
                                  const std::map<std::string, std::string>& values) {
  RenderedEmail rendered;
  try {
    struct Row {
      std::string category, subject, body;
      bool enabled;
    };
    auto row = db.first(
        kTemplateByEvent,
        [](const store::Row& r) {
          // The indexes follow the column order of kTemplateByEvent, so the query and this line
          // must change together.
          return Row{r.text(0), r.text(1), r.text(2), r.boolean(3)};
        },
        event);
    // The outcome is still kNoTemplate here, which tells the caller to use the built-in e-mail. A
    // row that is switched off must stay distinct from this, since it means that nothing is sent.
    if (!row) return rendered;
    if (!row->enabled) {
      rendered.outcome = RenderedEmail::Outcome::kSuppressed;
      return rendered;
    }
    // The subject is plain text, so its values go in directly, without markers or escaping. The
    // layout escapes the finished subject when it places it in the page.
    rendered.subject =
        substitute(row->subject, values, [](std::string& out, const std::string& v) { out += v; });
    std::vector<std::string> escaped;
    std::string body = substitute(
        normalize_newlines(row->body), values, [&](std::string& out, const std::string& v) {
          // The marker takes the list size before the value is appended, so its number is the
          // index the value is about to get. Swapping these two steps would shift every value by
          // one.
          out += kMarkerOpen + std::to_string(escaped.size()) + kMarkerClose;
          escaped.push_back(html_escape(v));
        });
    std::string label = row->category.empty() ? "VORNIC PLATFORM" : row->category;
    // The order matters: markup runs while values are still markers, so stars or line breaks in a
    // value are not read as markup. Only then are the values filled in and the layout wrapped
    // around them.
    rendered.html =
        layout_html(settings, rendered.subject, label, resolve_markers(markup(body), escaped));
    rendered.outcome = RenderedEmail::Outcome::kRendered;
    return rendered;
  } catch (const std::exception& e) {
    log::warn("[Email Template Lookup Notice] " + std::string(event) + ": " + e.what());
    // Returns a fresh object so that a failure halfway leaves no partly filled subject or HTML,
    // and the outcome is kNoTemplate again.
    return RenderedEmail{};
  }
}

}  // namespace vornic::email
