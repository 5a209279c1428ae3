// Which frame encoding compresses best, and by which stream: each
// recording's frames encoded as zem-serve sends them (a whole screen, then
// the changes as runs), and as alternatives, each message deflated as
// zem-serve's "zem-deflate" stream does (one stream per session, the window
// and memory level of zem-serve, a sync flush per message, its 4 closing
// bytes left off) and packed as its "zem-pack" stream does (wire::Packer):
// the bytes on the wire (payload, and with the WebSocket frames' heads) and
// the processor time of encoding, deflating and packing.
//
//   zem_bench_encoding RECORDING...
//
// Alternatives: "planes" (the same runs, their heads first, then the
// characters, then the attributes), "xor" (the whole screen XORed with the
// one before, characters then attributes: mostly zeros), and "page", what
// zem-serve sends its page (wire::encode_page_frame).
#include <boost/beast/zlib.hpp>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "frames.h"
#include "zem/console/serve/wire.h"

namespace zem::bench {
namespace {

namespace zlib = boost::beast::zlib;

// A session's deflate stream, as zem-serve sets up its permessage-deflate.
class Deflater {
 public:
  Deflater() {
    ds_.reset(8, 13, 5, zlib::Strategy::normal);
    take_in(wire::kStreamStart);
  }
  std::size_t message(const std::string& in) {
    // As zem-serve: a message of one byte, or of at most 4 with an odd
    // first byte, as it is, what it typed into the stream's window; else
    // its length and itself into the stream.
    out_.resize(in.size() + 64 + in.size() / 8);
    zlib::z_params zs;
    boost::beast::error_code ec;
    if (in.size() == 1 || (in.size() <= 4 && (in[0] & 1))) {
      take_in(wire::typed_characters(in));
      return in.size();
    }
    const char size[2] = {static_cast<char>(in.size() & 0xFF),
                          static_cast<char>(in.size() >> 8 & 0xFF)};
    zs.next_in = size;
    zs.avail_in = 2;
    zs.next_out = out_.data();
    zs.avail_out = out_.size();
    ds_.write(zs, zlib::Flush::none, ec);
    zs.next_in = in.data();
    zs.avail_in = in.size();
    ds_.write(zs, zlib::Flush::sync, ec);
    return zs.total_out >= 4 ? zs.total_out - 4 : zs.total_out;
  }
  // Into the window, nothing sent.
  void take_in(std::string_view bytes) {
    if (bytes.empty()) return;
    out_.resize(bytes.size() + 64);
    zlib::z_params zs;
    zs.next_in = bytes.data();
    zs.avail_in = bytes.size();
    zs.next_out = out_.data();
    zs.avail_out = out_.size();
    boost::beast::error_code ec;
    ds_.write(zs, zlib::Flush::sync, ec);
  }

 private:
  zlib::deflate_stream ds_;
  std::string out_;
};

using Encoder = void (*)(const wire::Screen&, const wire::Screen&, bool, std::string&);

void runs(const wire::Screen& before, const wire::Screen& after, bool first, std::string& out) {
  if (first) {
    wire::encode_full(after, out);
  } else {
    wire::encode_frame(before, after, out);
  }
}

// The runs of `runs`, taken apart: header, heads and counts, characters,
// attributes (each as the run kinds carry them).
void planes(const wire::Screen& before, const wire::Screen& after, bool first, std::string& out) {
  std::string r;
  runs(before, after, first, r);
  if (r[0] != 'D') {
    out.append(r, 0, 4);
    for (int i = 0; i < 2000; ++i) out.push_back(r[4 + 2 * i]);
    for (int i = 0; i < 2000; ++i) out.push_back(r[5 + 2 * i]);
    return;
  }
  std::string heads, chars, attrs;
  std::size_t p = 4;
  while (p + 3 <= r.size()) {
    unsigned head = static_cast<unsigned char>(r[p]) | static_cast<unsigned char>(r[p + 1]) << 8;
    int n = static_cast<unsigned char>(r[p + 2]) + 1;
    heads.append(r, p, 3);
    p += 3;
    if (head & 0x8000) {
      attrs.push_back(r[p++]);
      chars.append(r, p, static_cast<std::size_t>(n));
      p += static_cast<std::size_t>(n);
    } else if (head & 0x4000) {
      chars.push_back(r[p++]);
      attrs.push_back(r[p++]);
    } else {
      for (int k = 0; k < n; ++k) {
        chars.push_back(r[p++]);
        attrs.push_back(r[p++]);
      }
    }
  }
  out.append(r, 0, 4);
  out += heads;
  out += chars;
  out += attrs;
}

void xor_screen(const wire::Screen& before, const wire::Screen& after, bool first,
                std::string& out) {
  out.push_back('S');
  out.push_back(static_cast<char>(after.mode));
  out.push_back(static_cast<char>(after.cursor_row));
  out.push_back(static_cast<char>(after.cursor_col));
  for (int i = 0; i < 2000; ++i)
    out.push_back(static_cast<char>((after.cells[i] ^ (first ? 0 : before.cells[i])) & 0xFF));
  for (int i = 0; i < 2000; ++i)
    out.push_back(static_cast<char>((after.cells[i] ^ (first ? 0 : before.cells[i])) >> 8));
}

// What zem-serve sends its page: edits of the page's screen (copies of
// what moved, characters or attributes alone), typing at the cursor.
void page(const wire::Screen&, const wire::Screen& after, bool first, std::string& out) {
  static wire::PageView shown;
  if (first) shown = wire::PageView();  // the first from the start screen
  wire::encode_page_frame(shown, after, out);
}

// A message's WebSocket frame from zem-serve: its head and its payload.
std::size_t framed(std::size_t m) { return m + (m < 126 ? 2 : 4); }

double since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count();
}

void measure(const Recording& rec, const char* name, Encoder enc) {
  wire::Screen before, now;
  Cell cells[kScreenCells];
  std::fill(std::begin(cells), std::end(cells), kStartCell);
  std::vector<std::string> msgs(rec.frames.size());
  std::size_t raw = 0;
  auto t0 = std::chrono::steady_clock::now();
  for (std::size_t i = 0; i < rec.frames.size(); ++i) {
    apply_frame(rec, i, cells);
    std::copy(std::begin(cells), std::end(cells), now.cells);
    now.cursor_row = rec.frames[i].row;
    now.cursor_col = rec.frames[i].col;
    enc(before, now, i == 0, msgs[i]);
    raw += msgs[i].size();
    before = now;
  }
  double encode_us = since(t0);
  Deflater d;
  std::size_t deflated = 0, deflated_framed = 0;
  t0 = std::chrono::steady_clock::now();
  for (const std::string& m : msgs) {
    std::size_t k = d.message(m);
    deflated += k;
    deflated_framed += framed(k);
  }
  double deflate_us = since(t0);
  // As zem-serve: a message of one byte as it is, what it typed into the
  // window; any other packed.
  wire::Packer p;
  std::size_t packed = 0, packed_framed = 0;
  std::string out;
  t0 = std::chrono::steady_clock::now();
  for (const std::string& m : msgs) {
    std::size_t k = m.size();
    if (k == 1) {
      p.take_in(wire::typed_characters(m));
    } else {
      out.clear();
      p.pack(m, out);
      k = out.size();
    }
    packed += k;
    packed_framed += framed(k);
  }
  double pack_us = since(t0);
  double n = static_cast<double>(rec.frames.size());
  std::printf("%-9s %-7s %9.1f %9.1f %9.1f %8.2f %8.2f %8.2f %9zu %9zu\n", rec.program.c_str(),
              name, static_cast<double>(raw) / n, static_cast<double>(deflated) / n,
              static_cast<double>(packed) / n, encode_us / n, deflate_us / n, pack_us / n,
              deflated_framed, packed_framed);
  std::printf("encoding_%s_%s_deflated_bytes_per_frame: %.1f\n", rec.program.c_str(), name,
              static_cast<double>(deflated) / n);
  std::printf("encoding_%s_%s_packed_bytes_per_frame: %.1f\n", rec.program.c_str(), name,
              static_cast<double>(packed) / n);
  std::printf("encoding_%s_%s_framed_bytes: %zu\n", rec.program.c_str(), name, deflated_framed);
  std::printf("encoding_%s_%s_packed_framed_bytes: %zu\n", rec.program.c_str(), name,
              packed_framed);
}

}  // namespace
}  // namespace zem::bench

int main(int argc, char** argv) {
  using namespace zem::bench;
  std::printf("%-9s %-7s %9s %9s %9s %8s %8s %8s %9s %9s\n", "recording", "coding", "raw B/f",
              "deflate", "packed", "enc us/f", "defl us", "pack us", "framed d", "framed p");
  for (int i = 1; i < argc; ++i) {
    Recording rec;
    std::string error;
    if (!read_recording(argv[i], rec, error)) {
      std::fprintf(stderr, "zem_bench_encoding: %s\n", error.c_str());
      return 1;
    }
    measure(rec, "runs", runs);
    measure(rec, "planes", planes);
    measure(rec, "xor", xor_screen);
    measure(rec, "page", page);
  }
  return 0;
}
