/*
 * Decompresses a gzip stream handed over in chunks, including several members joined end to end.
 * Feed carries the zlib state from one chunk to the next and appends to the caller's output up to
 * a bound; Finish, called after the last chunk, tells whether the input stopped between members.
 */
#include "runinspect/gunzip.h"

#include <zlib.h>

namespace tamso::runinspect {

struct Gunzip::State {
  z_stream z{};
  gz_header header{};
  bool open = false;
  bool in_member = false;  // inside a member (its header started)
  bool any_member = false;
  size_t header_bytes = 0;  // bytes of the current member seen before its header completed
};

Gunzip::Gunzip() : state_(std::make_unique<State>()) {
  // Adding 16 to the window bits makes zlib accept only the gzip format.
  state_->open = inflateInit2(&state_->z, 16 + MAX_WBITS) == Z_OK;
  if (state_->open) inflateGetHeader(&state_->z, &state_->header);
}

Gunzip::~Gunzip() {
  if (state_->open) inflateEnd(&state_->z);
}

base::Status Gunzip::Feed(std::string_view in, std::string& out, size_t out_limit) {
  if (!state_->open) return base::Error("gzip: cannot initialise decoder");
  z_stream& z = state_->z;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  char buf[64 * 1024];
  for (;;) {
    if (z.avail_in == 0) break;
    if (!state_->in_member) {
      state_->in_member = true;
      state_->header.done = 0;
    }
    int rc;
    do {
      z.next_out = reinterpret_cast<Bytef*>(buf);
      z.avail_out = sizeof buf;
      rc = inflate(&z, Z_NO_FLUSH);
      // Z_BUF_ERROR is left out on purpose: it only means no progress was possible, as when the
      // output is drained and more input is needed.
      if (rc == Z_DATA_ERROR || rc == Z_NEED_DICT || rc == Z_STREAM_ERROR || rc == Z_MEM_ERROR) {
        if (state_->header.done != 1) {
          header_failed_ = !state_->any_member;
          return base::Error("gzip: invalid header");
        }
        std::string msg = z.msg ? z.msg : "corrupt input";
        if (msg.find("check") != std::string::npos) return base::Error("gzip: invalid checksum");
        return base::Error("flate: corrupt input (" + msg + ")");
      }
      size_t produced = sizeof buf - z.avail_out;
      // With a limit of 100 and 90 bytes held, a 30-byte piece adds 10 bytes plus the marker, so a
      // size of 101 signals overflow.
      size_t room = out_limit > out.size() ? out_limit - out.size() : 0;
      out.append(buf, std::min(produced, room));
      if (produced > room) {
        out.push_back('\0');  // one byte past the bound marks the overflow
        return base::Ok();
      }
    } while (z.avail_out == 0 && rc != Z_STREAM_END);
    if (rc == Z_STREAM_END) {
      // Concatenated members are read one after another.
      state_->in_member = false;
      state_->any_member = true;
      inflateReset(&z);
      // The reset drops the header registration, so it is renewed for the next member.
      inflateGetHeader(&z, &state_->header);
      continue;
    }
    if (z.avail_in == 0) break;
  }
  return base::Ok();
}

// No input at all gives "EOF"; stopping inside a member gives "unexpected EOF". header_failed_ is
// set only if no member was completed before.
base::Status Gunzip::Finish() {
  if (state_->in_member || !state_->any_member) {
    if (!state_->any_member && !state_->in_member) {
      header_failed_ = true;
      return base::Error("EOF");
    }
    if (state_->header.done != 1) {
      header_failed_ = !state_->any_member;
      return base::Error("unexpected EOF");
    }
    return base::Error("unexpected EOF");
  }
  return base::Ok();
}

}  // namespace tamso::runinspect
