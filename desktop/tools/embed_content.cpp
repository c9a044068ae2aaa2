// Build-time generator of an embedded content table.
//
//   embed_content --input DIR --name FUNCTION --cpp OUT.cpp --blob OUT.bin [--quality Q]
//
// Walks DIR, Brotli-compresses every regular file once per distinct content (identical files
// share one block), writes all blocks back to back into OUT.bin and writes OUT.cpp, which pulls
// OUT.bin into the program with the assembler's .incbin and defines
// `const vornic::desktop::ContentTable& FUNCTION()`. Outputs are rewritten only when their
// text changes, so an unchanged console does not cause a rebuild.
#include <brotli/encode.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Options {
  fs::path input;
  std::string name;
  fs::path cpp;
  fs::path blob;
  int quality = 11;
};

struct Block {
  std::string raw;
  std::string compressed;
};

struct Entry {
  std::string key;  // "/relative/path"
  std::size_t block;
};

std::uint64_t fnv1a(std::string_view bytes, std::uint64_t h = 1469598103934665603ull) {
  for (unsigned char c : bytes) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

std::string read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + p.string());
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_if_changed(const fs::path& p, const std::string& text) {
  std::error_code ec;
  if (fs::exists(p, ec)) {
    if (read_file(p) == text) return;
  }
  fs::create_directories(p.parent_path());
  fs::path tmp = p;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + tmp.string());
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    if (!out) throw std::runtime_error("cannot write " + tmp.string());
  }
  fs::rename(tmp, p);
}

std::string compress(const std::string& raw, int quality) {
  std::size_t size = BrotliEncoderMaxCompressedSize(raw.size());
  if (size == 0) size = raw.size() + 1024;  // only for very large inputs
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                             reinterpret_cast<const std::uint8_t*>(raw.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    throw std::runtime_error("brotli compression failed");
  }
  out.resize(size);
  return out;
}

// A C++ string literal for `s`: octal escapes for anything outside plain printable ASCII, so
// that no escape can swallow the character after it.
std::string cpp_literal(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f && c != '?') {
      out += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    }
  }
  return out + "\"";
}

// An assembler string for the .incbin directive (inside a C++ string literal, so escaped twice).
std::string asm_path_literal(const std::string& path) {
  std::string inner;
  for (char c : path) {
    if (c == '"' || c == '\\') inner += '\\';
    inner += c;
  }
  return cpp_literal("\"" + inner + "\"");
}

bool valid_identifier(const std::string& s) {
  if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
  return std::all_of(s.begin(), s.end(),
                     [](unsigned char c) { return std::isalnum(c) || c == '_'; });
}

Options parse_args(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) throw std::runtime_error("missing value after " + a);
      return argv[++i];
    };
    if (a == "--input") {
      o.input = value();
    } else if (a == "--name") {
      o.name = value();
    } else if (a == "--cpp") {
      o.cpp = value();
    } else if (a == "--blob") {
      o.blob = value();
    } else if (a == "--quality") {
      o.quality = std::stoi(value());
    } else {
      throw std::runtime_error("unknown argument " + a);
    }
  }
  if (o.input.empty() || o.cpp.empty() || o.blob.empty()) {
    throw std::runtime_error("--input, --cpp and --blob are required");
  }
  if (!valid_identifier(o.name)) throw std::runtime_error("--name must be a C++ identifier");
  if (o.quality < BROTLI_MIN_QUALITY || o.quality > BROTLI_MAX_QUALITY) {
    throw std::runtime_error("--quality must be 0 to 11");
  }
  return o;
}

}  // namespace

int main(int argc, char** argv) try {
  Options opt = parse_args(argc, argv);
  if (!fs::is_directory(opt.input)) {
    throw std::runtime_error("content directory " + opt.input.string() + " does not exist");
  }

  // Keys in byte order, as the host looks them up by binary search.
  std::map<std::string, fs::path> files;
  for (const auto& it : fs::recursive_directory_iterator(opt.input)) {
    if (!it.is_regular_file()) continue;
    std::string rel = fs::relative(it.path(), opt.input).generic_string();
    files.emplace("/" + rel, it.path());
  }
  if (files.empty())
    throw std::runtime_error("content directory " + opt.input.string() + " is empty");

  std::vector<Block> blocks;
  std::vector<Entry> entries;
  std::multimap<std::uint64_t, std::size_t> by_hash;
  for (const auto& [key, path] : files) {
    std::string raw = read_file(path);
    std::uint64_t h = fnv1a(raw);
    std::size_t index = blocks.size();
    auto [lo, hi] = by_hash.equal_range(h);
    for (auto it = lo; it != hi; ++it) {
      if (blocks[it->second].raw == raw) {
        index = it->second;
        break;
      }
    }
    if (index == blocks.size()) {
      by_hash.emplace(h, index);
      blocks.push_back(Block{std::move(raw), {}});
    }
    entries.push_back(Entry{key, index});
  }

  // Compression dominates the run time: spread the blocks over a few threads.
  unsigned workers = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> pool;
  std::vector<std::string> errors(workers);
  for (unsigned w = 0; w < workers; ++w) {
    pool.emplace_back([&, w] {
      try {
        for (std::size_t i = next++; i < blocks.size(); i = next++) {
          blocks[i].compressed = compress(blocks[i].raw, opt.quality);
        }
      } catch (const std::exception& e) {
        errors[w] = e.what();
      }
    });
  }
  for (auto& t : pool) t.join();
  for (const auto& e : errors) {
    if (!e.empty()) throw std::runtime_error(e);
  }

  std::string blob;
  std::vector<std::size_t> offsets;
  std::size_t raw_total = 0;
  for (const auto& b : blocks) {
    offsets.push_back(blob.size());
    blob += b.compressed;
    raw_total += b.raw.size();
  }
  char digest[40];
  std::snprintf(digest, sizeof digest, "%016llx-%zu", static_cast<unsigned long long>(fnv1a(blob)),
                blob.size());

  const std::string sym = "vornic_embedded_" + opt.name;
  std::ostringstream cpp;
  cpp << "// Generated by embed_content from " << opt.input.generic_string() << ". Do not edit.\n"
      << "// " << entries.size() << " entries, " << blocks.size() << " blocks, " << blob.size()
      << " bytes compressed, " << raw_total << " bytes decompressed.\n"
      << "#include \"content_table.h\"\n\n"
      << "asm(\".section .rodata\\n\"\n"
      << "    \".balign 16\\n\"\n"
      << "    \".type " << sym << ", @object\\n\"\n"
      << "    \"" << sym << ":\\n\"\n"
      << "    \".incbin \" " << asm_path_literal(fs::absolute(opt.blob).string()) << " \"\\n\"\n"
      << "    \".byte 0\\n\"\n"  // keeps the symbol valid when the blob is empty
      << "    \".previous\\n\");\n\n"
      << "extern \"C\" const unsigned char " << sym << "[];\n\n"
      << "namespace vornic::desktop {\nnamespace {\n\n"
      << "const ContentBlock kBlocks[] = {\n";
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    cpp << "    {" << sym << " + " << offsets[i] << ", " << blocks[i].compressed.size() << ", "
        << blocks[i].raw.size() << "},\n";
  }
  cpp << "};\n\nconst ContentEntry kEntries[] = {\n";
  for (const auto& e : entries) {
    cpp << "    {" << cpp_literal(e.key) << ", " << e.block << "},\n";
  }
  cpp << "};\n\n}  // namespace\n\n"
      << "const ContentTable& " << opt.name << "() {\n"
      << "  static const ContentTable table{kEntries, " << entries.size() << ", kBlocks, "
      << blocks.size() << ", " << cpp_literal(digest) << "};\n"
      << "  return table;\n}\n\n}  // namespace vornic::desktop\n";

  write_if_changed(opt.blob, blob);
  write_if_changed(opt.cpp, cpp.str());
  std::cout << "embed_content: " << opt.input.generic_string() << ": " << entries.size()
            << " entries, " << blocks.size() << " blocks, " << blob.size() << " bytes compressed, "
            << raw_total << " bytes decompressed\n";
  return 0;
} catch (const std::exception& e) {
  std::cerr << "embed_content: " << e.what() << "\n";
  return 1;
}
