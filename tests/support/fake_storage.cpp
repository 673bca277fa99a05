/*
 * Keeps objects and multipart uploads in memory and answers S3-style requests for them. PutURL,
 * GetURL, PostForm and StartMultipart hand out addresses or form fields whose random signature
 * Sign records together with a scope, such as the verb and key. Handle rebuilds the scope from the
 * incoming request and answers 403 if that pair was not recorded. Parts gather in an Upload until
 * Complete joins them into an object. mu_ guards the shared maps and is not recursive, so code
 * that holds it must not call Sign, Signed, PutObject, Object or Parts.
 */
#include "support/fake_storage.h"

#include <openssl/evp.h>

#include <nlohmann/json.hpp>
#include <random>

#include "support/url_util.h"

namespace tamso::harness {

namespace {

// Returns the 16 raw digest bytes, not hex text. The length is passed to the string because a
// digest may contain zero bytes. Complete relies on the raw form when it hashes the joined part
// digests.
std::string Md5(std::string_view bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &len, EVP_md5(), nullptr);
  return std::string(reinterpret_cast<const char*>(digest), len);
}

std::string Hex(std::string_view bytes) {
  static const char* kHex = "0123456789abcdef";
  std::string out;
  // The loop variable is unsigned so that bytes from 0x80 up do not turn into negative indexes
  // where char is signed. 0xAF gives indexes 10 and 15, hence "af".
  for (unsigned char c : bytes) {
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
  }
  return out;
}

// The result has two characters per byte, so RandomHex(16) gives 32. The generator is shared
// between threads and has its own mutex, which lets StartMultipart call this while holding mu_.
std::string RandomHex(size_t bytes) {
  static std::mutex mu;
  static std::mt19937_64 rng{std::random_device{}()};
  std::lock_guard lock(mu);
  std::string raw;
  for (size_t i = 0; i < bytes; ++i)
    raw.push_back(static_cast<char>(rng() & 0xff));
  return Hex(raw);
}

// Strips one surrounding pair of quotes. The size check keeps a lone quote character from counting
// as both ends.
std::string Unquote(std::string s) {
  if (s.size() >= 2 && s.front() == '"' && s.back() == '"') return s.substr(1, s.size() - 2);
  return s;
}

std::string XmlEscape(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

// Decodes in a single pass, so "&amp;lt;" becomes "&lt;" and is not decoded again. An ampersand
// with no later semicolon and an unknown entity are copied unchanged.
std::string XmlUnescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '&') {
      out.push_back(s[i]);
      continue;
    }
    size_t semi = s.find(';', i);
    if (semi == std::string_view::npos) {
      out.push_back('&');
      continue;
    }
    std::string_view ent = s.substr(i + 1, semi - i - 1);
    if (ent == "lt")
      out.push_back('<');
    else if (ent == "gt")
      out.push_back('>');
    else if (ent == "amp")
      out.push_back('&');
    else if (ent == "quot")
      out.push_back('"');
    else if (ent == "apos")
      out.push_back('\'');
    else if (!ent.empty() && ent[0] == '#') {
      // Both "&#34;" and "&#x22;" give code 34, a double quote. Codes outside 1 to 127 add nothing
      // to the output.
      long code = ent.size() > 1 && (ent[1] == 'x' || ent[1] == 'X')
                      ? std::strtol(std::string(ent.substr(2)).c_str(), nullptr, 16)
                      : std::strtol(std::string(ent.substr(1)).c_str(), nullptr, 10);
      if (code > 0 && code < 128) out.push_back(static_cast<char>(code));
    } else {
      out.append(s.substr(i, semi - i + 1));
    }
    // Continues after the entity: the loop's own increment steps over the semicolon.
    i = semi;
  }
  return out;
}

// The text of the first <name>...</name> in s, or nullopt.
std::optional<std::string> Element(std::string_view s, std::string_view name) {
  std::string open = "<" + std::string(name) + ">";
  std::string close = "</" + std::string(name) + ">";
  size_t a = s.find(open);
  if (a == std::string_view::npos) return std::nullopt;
  size_t b = s.find(close, a + open.size());
  if (b == std::string_view::npos) return std::nullopt;
  return std::string(s.substr(a + open.size(), b - a - open.size()));
}

}  // namespace

nlohmann::json MultipartUpload::PartsJson() const {
  nlohmann::json parts = nlohmann::json::array();
  for (size_t i = 0; i < part_urls.size(); ++i) {
    parts.push_back({{"part_number", static_cast<int>(i + 1)}, {"upload_url", part_urls[i]}});
  }
  return parts;
}

// The address must come without a trailing slash, since "/storage" is appended to it directly.
FakeStorage::FakeStorage(std::string base_url) : base_url_(std::move(base_url)) {}

// The quotes are part of the value, which makes it 34 characters long. Complete strips them on
// both sides before comparing.
std::string FakeStorage::ETagOf(std::string_view bytes) {
  return "\"" + Hex(Md5(bytes)) + "\"";
}

// The signature is random rather than computed from the request, so it is valid only because the
// pair is remembered here. Handle and FormUpload must spell the scope exactly as the issuing
// method did, for example "PART " + upload id + " 2". Pairs are not removed on use, so an address
// can be used again, as a retry needs.
std::string FakeStorage::Sign(const std::string& scope) {
  std::string sig = RandomHex(16);
  std::lock_guard lock(mu_);
  signatures_.insert(scope + "\n" + sig);
  return sig;
}

bool FakeStorage::Signed(const std::string& scope, const std::string& signature) const {
  std::lock_guard lock(mu_);
  return signatures_.count(scope + "\n" + signature) > 0;
}

namespace {
// The signature is the one parameter here that Handle reads; the others are fixed text that gives
// the address its usual shape. The "%" ending the first literal and the "2F" opening the second
// join into one "%2F".
std::string SignedQuery(const std::string& signature) {
  return "X-Amz-Algorithm=AWS4-HMAC-SHA256&X-Amz-Credential=STANDIN%2F20250101%2Fstand-in%2Fs3%"
         "2Faws4_request&X-Amz-Date=20250101T000000Z&X-Amz-Expires=900&X-Amz-SignedHeaders=host&X-"
         "Amz-Signature=" +
         signature;
}
}  // namespace

// The address holds the encoded key but the scope holds the key as given, so the check in Handle
// depends on req.Param("key") yielding the decoded key.
std::string FakeStorage::PutURL(const std::string& key) {
  return base_url_ + "/storage/" + PercentEncode(key, true) + "?" + SignedQuery(Sign("PUT " + key));
}

std::string FakeStorage::GetURL(const std::string& key) {
  return base_url_ + "/storage/" + PercentEncode(key, true) + "?" + SignedQuery(Sign("GET " + key));
}

// The address carries no key, which is how Handle tells a form upload from other POST requests.
// The signature covers the key text as given, including a "${filename}" placeholder that is not
// filled in yet.
PresignedPost FakeStorage::PostForm(const std::string& key) {
  PresignedPost post;
  post.url = base_url_ + "/storage";
  post.fields = {
      {"key", key},
      {"policy", "eyJzdGFuZC1pbiI6dHJ1ZX0="},
      {"x-amz-algorithm", "AWS4-HMAC-SHA256"},
      {"x-amz-credential", "STANDIN/20250101/stand-in/s3/aws4_request"},
      {"x-amz-date", "20250101T000000Z"},
      {"x-amz-signature", Sign("POST " + key)},
  };
  return post;
}

MultipartUpload FakeStorage::StartMultipart(const std::string& key, int part_count) {
  MultipartUpload up;
  up.key = key;
  {
    // The block ends before the first Sign call, because Sign locks mu_ itself. The counter keeps
    // ids distinct even if the random tails were equal.
    std::lock_guard lock(mu_);
    up.upload_id = "upl." + std::to_string(++counter_) + "." + RandomHex(6);
    uploads_[up.upload_id] = Upload{key, UploadState::kOpen, {}};
  }
  const std::string object = base_url_ + "/storage/" + PercentEncode(key, true);
  const std::string id = PercentEncode(up.upload_id);
  // Part numbers start at 1, and each part gets its own signature, so the address of part 1 cannot
  // be used to store part 2. A count of zero leaves part_urls empty but still yields the
  // completion and abort addresses.
  for (int n = 1; n <= part_count; ++n) {
    std::string sig = Sign("PART " + up.upload_id + " " + std::to_string(n));
    up.part_urls.push_back(object + "?partNumber=" + std::to_string(n) + "&uploadId=" + id + "&" +
                           SignedQuery(sig));
  }
  up.complete_url =
      object + "?uploadId=" + id + "&" + SignedQuery(Sign("COMPLETE " + up.upload_id));
  up.abort_url = object + "?uploadId=" + id + "&" + SignedQuery(Sign("ABORT " + up.upload_id));
  return up;
}

void FakeStorage::PutObject(const std::string& key, std::string bytes) {
  std::lock_guard lock(mu_);
  objects_[key] = std::move(bytes);
}

std::optional<std::string> FakeStorage::Object(const std::string& key) const {
  std::lock_guard lock(mu_);
  auto it = objects_.find(key);
  if (it == objects_.end()) return std::nullopt;
  return it->second;
}

// Keys come out in sorted order, not in the order of upload, because objects_ is a std::map.
std::vector<std::string> FakeStorage::Keys() const {
  std::lock_guard lock(mu_);
  std::vector<std::string> keys;
  for (const auto& [k, v] : objects_)
    keys.push_back(k);
  return keys;
}

std::map<int, std::string> FakeStorage::Parts(const std::string& upload_id) const {
  std::lock_guard lock(mu_);
  auto it = uploads_.find(upload_id);
  return it == uploads_.end() ? std::map<int, std::string>{} : it->second.parts;
}

// Parts locks mu_ and returns a copy, so the hashing here runs without the lock. The entries are
// in ascending part number.
nlohmann::json FakeStorage::UploadedPartsJson(const std::string& upload_id) const {
  nlohmann::json out = nlohmann::json::array();
  for (const auto& [n, bytes] : Parts(upload_id)) {
    out.push_back({{"part_number", n}, {"etag", ETagOf(bytes)}, {"size", bytes.size()}});
  }
  return out;
}

FakeStorage::UploadState FakeStorage::State(const std::string& upload_id) const {
  std::lock_guard lock(mu_);
  auto it = uploads_.find(upload_id);
  return it == uploads_.end() ? UploadState::kUnknown : it->second.state;
}

// The signatures stay recorded, so a later request for this upload passes the signature check and
// gets 404 NoSuchUpload rather than 403.
void FakeStorage::Expire(const std::string& upload_id) {
  std::lock_guard lock(mu_);
  uploads_.erase(upload_id);
}

// Only the message is escaped; the code goes in as it is and must contain no markup characters.
Reply FakeStorage::XmlError(int status, std::string_view code, std::string_view message) {
  return Reply::Xml(status, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>" +
                                std::string(code) + "</Code><Message>" + XmlEscape(message) +
                                "</Message><RequestId>stand-in</RequestId></Error>");
}

// Tells requests apart by method, key and query. The upload variants of PUT and POST are
// recognised by their query parameters, and the signature is checked before mu_ is locked because
// Signed locks it too.
Reply FakeStorage::Handle(const RecordedRequest& req) {
  const std::string key = req.Param("key");
  const std::string signature = req.Query("X-Amz-Signature");
  const std::string upload_id = req.Query("uploadId");
  auto refuse = [&] {
    return signature.empty()
               ? XmlError(403, "AccessDenied", "Request has no presigned signature")
               : XmlError(403, "SignatureDoesNotMatch",
                          "The request signature does not match the presigned address");
  };
  auto no_upload = [] {
    return XmlError(404, "NoSuchUpload",
                    "The specified upload does not exist. The upload ID may be invalid, or the "
                    "upload may have been aborted or completed.");
  };

  // Must come before the general check for an empty key, since a form names its key in the body.
  if (req.method == "POST" && key.empty()) return FormUpload(req);
  if (key.empty()) return XmlError(400, "InvalidRequest", "No object key in the address");

  if (req.method == "PUT" && req.HasQuery("partNumber")) {
    const std::string number = req.Query("partNumber");
    if (!Signed("PART " + upload_id + " " + number, signature)) return refuse();
    int n = std::atoi(number.c_str());
    std::lock_guard lock(mu_);
    auto it = uploads_.find(upload_id);
    if (it == uploads_.end() || it->second.state != UploadState::kOpen) return no_upload();
    // Sending the same part number again replaces the earlier bytes, so a retried part is not
    // stored twice.
    it->second.parts[n] = req.body;
    return Reply::Status(200).WithHeader("ETag", ETagOf(req.body));
  }
  if (req.method == "PUT") {
    if (!Signed("PUT " + key, signature)) return refuse();
    PutObject(key, req.body);
    return Reply::Status(200).WithHeader("ETag", ETagOf(req.body));
  }
  if (req.method == "POST" && req.HasQuery("uploadId")) {
    if (!Signed("COMPLETE " + upload_id, signature)) return refuse();
    return Complete(req, key, upload_id);
  }
  if (req.method == "DELETE" && req.HasQuery("uploadId")) {
    if (!Signed("ABORT " + upload_id, signature)) return refuse();
    std::lock_guard lock(mu_);
    auto it = uploads_.find(upload_id);
    // Aborting an upload twice answers 204 both times, while a completed one answers 404. The
    // entry stays with its parts cleared, so State can still report kAborted.
    if (it == uploads_.end() || it->second.state == UploadState::kCompleted) return no_upload();
    it->second.state = UploadState::kAborted;
    it->second.parts.clear();
    return Reply::Status(204);
  }
  if (req.method == "GET") {
    if (!Signed("GET " + key, signature)) return refuse();
    auto bytes = Object(key);
    if (!bytes) return XmlError(404, "NoSuchKey", "The specified key does not exist.");
    // The ETag has to be computed before the bytes are moved into the reply.
    std::string etag = ETagOf(*bytes);
    return Reply::Text(std::move(*bytes), 200, "application/octet-stream").WithHeader("ETag", etag);
  }
  return XmlError(405, "MethodNotAllowed", "The method is not allowed against this resource.");
}

// Reads the listed parts, checks them against the stored ones and only then changes any state. A
// refused completion therefore leaves the upload open, and the client can try again.
Reply FakeStorage::Complete(const RecordedRequest& req, const std::string& key,
                            const std::string& id) {
  std::lock_guard lock(mu_);
  auto it = uploads_.find(id);
  if (it == uploads_.end() || it->second.state != UploadState::kOpen) {
    return XmlError(404, "NoSuchUpload",
                    "The specified upload does not exist. The upload ID may be invalid, or the "
                    "upload may have been aborted or completed.");
  }
  const std::string& doc = req.body;
  // The tag is matched without its closing bracket so that a namespace attribute may follow the
  // name.
  if (doc.find("<CompleteMultipartUpload") == std::string::npos) {
    return XmlError(400, "MalformedXML", "The XML you provided was not well-formed.");
  }
  std::vector<std::pair<int, std::string>> listed;
  size_t pos = 0;
  while (true) {
    // "<Part>" with its bracket does not match "<PartNumber>", and "</Part>" does not match
    // "</PartNumber>", so plain searching finds the right bounds.
    size_t a = doc.find("<Part>", pos);
    if (a == std::string::npos) break;
    size_t b = doc.find("</Part>", a);
    if (b == std::string::npos) break;
    std::string_view part(doc.data() + a, b - a);
    auto number = Element(part, "PartNumber");
    auto etag = Element(part, "ETag");
    if (!number || !etag) {
      return XmlError(400, "MalformedXML", "The XML you provided was not well-formed.");
    }
    listed.emplace_back(std::atoi(number->c_str()), XmlUnescape(*etag));
    // Steps over "</Part>", which is 7 characters long.
    pos = b + 7;
  }
  if (listed.empty()) {
    return XmlError(400, "MalformedXML", "The XML you provided was not well-formed.");
  }
  std::string assembled;
  std::string md5s;
  // Starting from 0 refuses part numbers below 1, and the strict comparison refuses repeats. The
  // list 1, 3 passes, while 2, 2 and 3, 1 do not.
  int previous = 0;
  for (const auto& [n, etag] : listed) {
    if (n <= previous) {
      return XmlError(400, "InvalidPartOrder", "The list of parts was not in ascending order.");
    }
    previous = n;
    auto part = it->second.parts.find(n);
    if (part == it->second.parts.end() || Unquote(etag) != Unquote(ETagOf(part->second))) {
      return XmlError(400, "InvalidPart",
                      "One or more of the specified parts could not be found or its ETag did "
                      "not match.");
    }
    assembled += part->second;
    md5s += Md5(part->second);
  }
  it->second.state = UploadState::kCompleted;
  // Written directly because PutObject would lock mu_ a second time.
  objects_[key] = std::move(assembled);
  // The ETag is the MD5 of the joined raw part digests plus the part count. Three parts give 48
  // bytes to hash and the suffix "-3", so it differs from ETagOf of the whole object.
  const std::string etag = "\"" + Hex(Md5(md5s)) + "-" + std::to_string(listed.size()) + "\"";
  return Reply::Xml(200,
                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<CompleteMultipartUploadResult "
                    "xmlns=\"http://s3.amazonaws.com/doc/2006-03-01/\"><Location>" +
                        XmlEscape(base_url_ + "/storage/" + PercentEncode(key, true)) +
                        "</Location><Bucket>stand-in</Bucket><Key>" + XmlEscape(key) +
                        "</Key><ETag>" + XmlEscape(etag) +
                        "</ETag></CompleteMultipartUploadResult>");
}

Reply FakeStorage::FormUpload(const RecordedRequest& req) {
  if (req.form.empty()) {
    return XmlError(400, "InvalidArgument", "POST requires a multipart/form-data body");
  }
  const FormPart* file = req.Form("file");
  if (file == nullptr) return XmlError(400, "InvalidArgument", "POST requires a file field");
  // Compares addresses, so it holds only if the file part is itself the last element of the form.
  if (&req.form.back() != file) {
    return XmlError(400, "InvalidArgument", "The file must be the last field of the form");
  }
  const FormPart* key_part = req.Form("key");
  const FormPart* sig_part = req.Form("x-amz-signature");
  if (key_part == nullptr || sig_part == nullptr) {
    return XmlError(403, "AccessDenied", "The form lacks its key or signature fields");
  }
  if (!Signed("POST " + key_part->content, sig_part->content)) {
    return XmlError(403, "SignatureDoesNotMatch",
                    "The request signature does not match the presigned form");
  }
  // The placeholder is filled in after the signature check, because the signed text is the
  // unfilled key. "builds/${filename}" with a file named "app.apk" is stored as "builds/app.apk".
  std::string key = key_part->content;
  const std::string placeholder = "${filename}";
  if (size_t at = key.find(placeholder); at != std::string::npos) {
    key.replace(at, placeholder.size(), file->filename);
  }
  PutObject(key, file->content);
  return Reply::Status(204).WithHeader("ETag", ETagOf(file->content));
}

}  // namespace tamso::harness
