// The program's OpenSSL: the system's libssl, loaded on first use.
//
// The program links no OpenSSL. This file defines each OpenSSL function that
// the program calls (the websocket transport, the TLS probe, the digests) as
// a call through a table bound from libssl.so.3 the first time one of them
// runs. So a start relocates none of OpenSSL's tables and runs none of its
// initialisers, and a command that also loads libcurl (which loads the same
// libssl) holds one OpenSSL, not two. Only the program links this library;
// test programs link the shared OpenSSL itself.
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/opensslv.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>

#include "platform/dynlib/dynlib.h"

// The signatures compiled in from the headers are applied to functions found at run time, so both
// must be of the same major version. Building against another major stops here.
static_assert(OPENSSL_VERSION_MAJOR == 3, "the run-time name below is OpenSSL 3's");

namespace tamso::platform::openssl {
namespace {

// The versioned name is the one the run-time library carries; the bare libssl.so usually comes
// with the development files.
constexpr const char* kSslLibrary = "libssl.so.3";

// clang-format off
#define TAMSO_OPENSSL_FUNCTIONS(X) \
  X(BIO_ctrl) \
  X(BIO_ctrl_pending) \
  X(BIO_free) \
  X(BIO_new_bio_pair) \
  X(BIO_read) \
  X(BIO_write) \
  X(CRYPTO_memcmp) \
  X(ERR_clear_error) \
  X(ERR_error_string_n) \
  X(ERR_get_error) \
  X(ERR_reason_error_string) \
  X(EVP_Digest) \
  X(EVP_DigestFinal_ex) \
  X(EVP_DigestInit_ex) \
  X(EVP_DigestUpdate) \
  X(EVP_MD_CTX_free) \
  X(EVP_MD_CTX_new) \
  X(EVP_sha1) \
  X(EVP_sha256) \
  X(SSL_CTX_ctrl) \
  X(SSL_CTX_free) \
  X(SSL_CTX_get_default_passwd_cb_userdata) \
  X(SSL_CTX_get_ex_data) \
  X(SSL_CTX_get_verify_callback) \
  X(SSL_CTX_load_verify_locations) \
  X(SSL_CTX_new) \
  X(SSL_CTX_set_default_passwd_cb_userdata) \
  X(SSL_CTX_set_default_verify_paths) \
  X(SSL_CTX_set_ex_data) \
  X(SSL_CTX_set_options) \
  X(SSL_CTX_set_verify) \
  X(SSL_accept) \
  X(SSL_connect) \
  X(SSL_ctrl) \
  X(SSL_free) \
  X(SSL_get0_param) \
  X(SSL_get_error) \
  X(SSL_get_ex_data) \
  X(SSL_get_shutdown) \
  X(SSL_get_verify_result) \
  X(SSL_new) \
  X(SSL_read) \
  X(SSL_set1_host) \
  X(SSL_set_bio) \
  X(SSL_set_ex_data) \
  X(SSL_set_fd) \
  X(SSL_shutdown) \
  X(SSL_write) \
  X(TLS_client_method) \
  X(TLS_method) \
  X(TLS_server_method) \
  X(X509_VERIFY_PARAM_set1_ip_asc) \
  X(X509_verify_cert_error_string)
// clang-format on

struct SslLibrary {
  // Holds one entry for each name in the list, called like the function itself. The same list
  // drives BindSsl, so another function needs a line in the list and a forwarding definition
  // below.
  TAMSO_OPENSSL_FUNCTIONS(TAMSO_DYNLIB_MEMBER)
};

// libssl's handle finds libcrypto's functions too: it is loaded with libssl.
base::Status BindSsl(const dynlib::Library& library, SslLibrary& table) {
  // Walks the same list as the members above, so a function cannot be declared in the table and
  // left out of the binding.
  TAMSO_OPENSSL_FUNCTIONS(TAMSO_DYNLIB_BIND)
  return base::Ok();
}

// A program that cannot load its OpenSSL can neither digest nor speak TLS:
// it stops with the loader's words and status 1.
const SslLibrary& Ssl() {
  // Runs on each forwarded call; LoadOnce keeps the table, so the reference returned below
  // outlives this local result.
  auto loaded = dynlib::LoadOnce<SslLibrary>(kSslLibrary, "TLS and digests", BindSsl);
  // The forwarding functions have fixed C signatures, many without a way to report a load failure,
  // so the failure cannot be passed to the caller.
  if (!loaded.ok()) {
    std::fprintf(stderr, "fatal: %s\n", loaded.error().text().c_str());
    // Ends at once, without exit handlers or static destructors, which might call OpenSSL again.
    // The message is already out, as stderr is unbuffered.
    std::_Exit(1);
  }
  // The first dereference unwraps the result, the second follows the pointer to the table.
  return **loaded;
}

}  // namespace
}  // namespace tamso::platform::openssl

using tamso::platform::openssl::Ssl;

extern "C" {

// Macros such as BIO_flush and BIO_pending expand to this call, so it is needed even where no
// source names it. As with the definitions below, the name and signature must match OpenSSL's
// header for callers to link unchanged.
long BIO_ctrl(BIO* bp, int cmd, long larg, void* parg) {
  return Ssl().BIO_ctrl(bp, cmd, larg, parg);
}
size_t BIO_ctrl_pending(BIO* b) {
  return Ssl().BIO_ctrl_pending(b);
}
int BIO_free(BIO* a) {
  return Ssl().BIO_free(a);
}
// The two ends are separate objects, and each has to be freed.
int BIO_new_bio_pair(BIO** bio1, size_t writebuf1, BIO** bio2, size_t writebuf2) {
  return Ssl().BIO_new_bio_pair(bio1, writebuf1, bio2, writebuf2);
}
int BIO_read(BIO* b, void* data, int dlen) {
  return Ssl().BIO_read(b, data, dlen);
}
int BIO_write(BIO* b, const void* data, int dlen) {
  return Ssl().BIO_write(b, data, dlen);
}
// Forwarded, not replaced by memcmp, because its running time does not depend on where the buffers
// differ.
int CRYPTO_memcmp(const void* in_a, const void* in_b, size_t len) {
  return Ssl().CRYPTO_memcmp(in_a, in_b, len);
}
// The error queue belongs to the calling thread and lives in the loaded library, the same one that
// runs the SSL calls, so errors and calls stay matched.
void ERR_clear_error() {
  return Ssl().ERR_clear_error();
}
void ERR_error_string_n(unsigned long e, char* buf, size_t len) {
  return Ssl().ERR_error_string_n(e, buf, len);
}
unsigned long ERR_get_error() {
  return Ssl().ERR_get_error();
}
const char* ERR_reason_error_string(unsigned long e) {
  return Ssl().ERR_reason_error_string(e);
}
int EVP_Digest(const void* data, size_t count, unsigned char* md, unsigned int* size,
               const EVP_MD* type, ENGINE* impl) {
  return Ssl().EVP_Digest(data, count, md, size, type, impl);
}
int EVP_DigestFinal_ex(EVP_MD_CTX* ctx, unsigned char* md, unsigned int* s) {
  return Ssl().EVP_DigestFinal_ex(ctx, md, s);
}
// The type has to come from the loaded library too, as EVP_sha1 and EVP_sha256 below arrange.
int EVP_DigestInit_ex(EVP_MD_CTX* ctx, const EVP_MD* type, ENGINE* impl) {
  return Ssl().EVP_DigestInit_ex(ctx, type, impl);
}
int EVP_DigestUpdate(EVP_MD_CTX* ctx, const void* d, size_t cnt) {
  return Ssl().EVP_DigestUpdate(ctx, d, cnt);
}
void EVP_MD_CTX_free(EVP_MD_CTX* ctx) {
  return Ssl().EVP_MD_CTX_free(ctx);
}
EVP_MD_CTX* EVP_MD_CTX_new() {
  return Ssl().EVP_MD_CTX_new();
}
// The returned object belongs to the library and is not freed by the caller.
const EVP_MD* EVP_sha1() {
  return Ssl().EVP_sha1();
}
const EVP_MD* EVP_sha256() {
  return Ssl().EVP_sha256();
}
// Context settings such as SSL_CTX_set_mode and SSL_CTX_set_min_proto_version are macros over this
// function.
long SSL_CTX_ctrl(SSL_CTX* ctx, int cmd, long larg, void* parg) {
  return Ssl().SSL_CTX_ctrl(ctx, cmd, larg, parg);
}
void SSL_CTX_free(SSL_CTX* ctx) {
  return Ssl().SSL_CTX_free(ctx);
}
void* SSL_CTX_get_default_passwd_cb_userdata(SSL_CTX* ctx) {
  return Ssl().SSL_CTX_get_default_passwd_cb_userdata(ctx);
}
// The parameter named ssl is the context here, not a connection.
void* SSL_CTX_get_ex_data(const SSL_CTX* ssl, int idx) {
  return Ssl().SSL_CTX_get_ex_data(ssl, idx);
}
SSL_verify_cb SSL_CTX_get_verify_callback(const SSL_CTX* ctx) {
  return Ssl().SSL_CTX_get_verify_callback(ctx);
}
int SSL_CTX_load_verify_locations(SSL_CTX* ctx, const char* CAfile, const char* CApath) {
  return Ssl().SSL_CTX_load_verify_locations(ctx, CAfile, CApath);
}
SSL_CTX* SSL_CTX_new(const SSL_METHOD* meth) {
  return Ssl().SSL_CTX_new(meth);
}
void SSL_CTX_set_default_passwd_cb_userdata(SSL_CTX* ctx, void* u) {
  return Ssl().SSL_CTX_set_default_passwd_cb_userdata(ctx, u);
}
int SSL_CTX_set_default_verify_paths(SSL_CTX* ctx) {
  return Ssl().SSL_CTX_set_default_verify_paths(ctx);
}
// The context stores the bare pointer, so the caller keeps the data alive for as long as it may be
// fetched.
int SSL_CTX_set_ex_data(SSL_CTX* ssl, int idx, void* data) {
  return Ssl().SSL_CTX_set_ex_data(ssl, idx, data);
}
// The options are 64 bits wide in OpenSSL 3, so this signature is tied to the major version
// asserted above.
uint64_t SSL_CTX_set_options(SSL_CTX* ctx, uint64_t op) {
  return Ssl().SSL_CTX_set_options(ctx, op);
}
void SSL_CTX_set_verify(SSL_CTX* ctx, int mode, SSL_verify_cb callback) {
  return Ssl().SSL_CTX_set_verify(ctx, mode, callback);
}
int SSL_accept(SSL* ssl) {
  return Ssl().SSL_accept(ssl);
}
int SSL_connect(SSL* ssl) {
  return Ssl().SSL_connect(ssl);
}
// SSL_set_tlsext_host_name, which sets the server name, is a macro over this function.
long SSL_ctrl(SSL* ssl, int cmd, long larg, void* parg) {
  return Ssl().SSL_ctrl(ssl, cmd, larg, parg);
}
void SSL_free(SSL* ssl) {
  return Ssl().SSL_free(ssl);
}
// Lends the connection's own parameters, which X509_VERIFY_PARAM_set1_ip_asc can then change; the
// caller does not free them.
X509_VERIFY_PARAM* SSL_get0_param(SSL* ssl) {
  return Ssl().SSL_get0_param(ssl);
}
// Looks at the thread's error queue as well as ret_code, so it has to follow the failed call on
// the same thread, with no other OpenSSL call between.
int SSL_get_error(const SSL* s, int ret_code) {
  return Ssl().SSL_get_error(s, ret_code);
}
void* SSL_get_ex_data(const SSL* ssl, int idx) {
  return Ssl().SSL_get_ex_data(ssl, idx);
}
int SSL_get_shutdown(const SSL* ssl) {
  return Ssl().SSL_get_shutdown(ssl);
}
long SSL_get_verify_result(const SSL* ssl) {
  return Ssl().SSL_get_verify_result(ssl);
}
SSL* SSL_new(SSL_CTX* ctx) {
  return Ssl().SSL_new(ctx);
}
int SSL_read(SSL* ssl, void* buf, int num) {
  return Ssl().SSL_read(ssl, buf, num);
}
int SSL_set1_host(SSL* s, const char* hostname) {
  return Ssl().SSL_set1_host(s, hostname);
}
// The connection takes over both BIOs and frees them with itself.
void SSL_set_bio(SSL* s, BIO* rbio, BIO* wbio) {
  return Ssl().SSL_set_bio(s, rbio, wbio);
}
int SSL_set_ex_data(SSL* ssl, int idx, void* data) {
  return Ssl().SSL_set_ex_data(ssl, idx, data);
}
int SSL_set_fd(SSL* s, int fd) {
  return Ssl().SSL_set_fd(s, fd);
}
// A result of 0 means that the closing alert was sent but the peer's has not arrived yet.
int SSL_shutdown(SSL* s) {
  return Ssl().SSL_shutdown(s);
}
int SSL_write(SSL* ssl, const void* buf, int num) {
  return Ssl().SSL_write(ssl, buf, num);
}
const SSL_METHOD* TLS_client_method() {
  return Ssl().TLS_client_method();
}
const SSL_METHOD* TLS_method() {
  return Ssl().TLS_method();
}
const SSL_METHOD* TLS_server_method() {
  return Ssl().TLS_server_method();
}
int X509_VERIFY_PARAM_set1_ip_asc(X509_VERIFY_PARAM* param, const char* ipasc) {
  return Ssl().X509_VERIFY_PARAM_set1_ip_asc(param, ipasc);
}
const char* X509_verify_cert_error_string(long n) {
  return Ssl().X509_verify_cert_error_string(n);
}

}  // extern "C"
