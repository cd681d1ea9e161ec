// Forwarders of the libraries loaded on first use (see kvoLazyLib.h). Each forwarder keeps the
// looked-up address in a function-local constant made once (thread-safe initialisation): the
// one kind of process-wide state of this module, standing in for the dynamic loader's table.
// Variadic libtiff calls forward to their va_list forms.
#include "global/kvoLazyLib.h"

#include <dlfcn.h>

// The forwarders below are the functions themselves, not curl's type-checking macros.
#define CURL_DISABLE_TYPECHECK 1
#include <curl/curl.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

// OpenSSL's one-shot HMAC is deprecated in 3.0 but still exported; the forwarder names it.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_STROKER_H
#include <hb.h>
#include <hb-ft.h>
#include <jpeglib.h>
#include <lcms2.h>
#include <openjpeg.h>
#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/pkcs12.h>
#include <openssl/x509v3.h>
#include <openssl/hmac.h>
#include <openssl/md5.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <aspell.h>
#include <cJSON.h>
#include <png.h>
#include <tidy/tidy.h>
#include <tidy/tidybuffio.h>
#include <tiffio.h>
#include <unicode/ubidi.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/usprep.h>
#include <unicode/utypes.h>
#include <wand/MagickWand.h>

// Sanitizer builds: the libraries opened here keep their thread-local variables in blocks the C
// library allocates on first use (libjpeg-turbo's SIMD flags, for one). The address sanitizer's
// runtime watches those allocations to find the blocks for the leak check, and guesses each
// block's extent from a header the C library stopped writing long ago: when the block happens to
// start 16 bytes into a page, it takes two words of the allocator's own chunk header for the
// block's address and size, and the leak check at exit dies scanning that range ("Tracer caught
// signal 11", exit 134), after every test of the process has passed, in whichever process the
// allocations happen to line up. On this C library the guess never finds a real block, so the
// watch scans nothing: it is switched off. ASAN_OPTIONS still overrides it.
#if defined(__SANITIZE_ADDRESS__)
#define KVO_LAZY_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Compilers announce the address sanitizer in two ways: GCC predefines __SANITIZE_ADDRESS__, while
// Clang answers through __has_feature. The feature test sits in an #if of its own because a
// preprocessor without __has_feature could not parse the call, even behind a defined() test in the
// same expression. Both paths set the same macro, so the hook below is written once; a build
// without the sanitizer sets nothing and does not contain the hook.
#define KVO_LAZY_ASAN 1
#endif
#endif
#ifdef KVO_LAZY_ASAN
// The sanitizer's runtime finds this hook by its exact name, hence the C linkage. Default
// visibility keeps it findable when the program is built with hidden symbols, and the used
// attribute makes the compiler keep it although nothing in the program calls it. The runtime calls
// it while it starts, before main, so the body must not rely on any initialised state of the
// program; a string literal meets that and needs no owner.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
  // The text is a list of name=value pairs. A program can define this hook only once, so a further
  // option has to join this string after a colon, in the form
  // "intercept_tls_get_addr=0:name=value", and not come from a second function.
  return "intercept_tls_get_addr=0";
}
#endif

// Gives the address of one function of one library and does not return without it: a failure ends
// the process, so the forwarders call the result without a test. A missing library therefore shows
// at the first call of one of its functions, not at program start. The handle is deliberately kept
// open, because the forwarders hold the address for the life of the process and a dlclose could
// unmap the code behind it. RTLD_LOCAL keeps the library's names out of the scope in which
// libraries loaded later are resolved.
void* kvoLazyLibSymbol(const char* soname, const char* symbol) {
  // A library already loaded is only counted up, so every forwarder can open its own.
  void* lib = dlopen(soname, RTLD_LAZY | RTLD_LOCAL);
  // The lookup goes through the library's own handle because the forwarders carry the same names
  // as the functions they look for; a search of the default scope could find the forwarder itself.
  // For the same reason dlsym must not run after a failed dlopen: with glibc a null handle is
  // RTLD_DEFAULT, which is exactly that search. A library that did not open thus gives null here,
  // just as an absent symbol does.
  void* fn = lib ? dlsym(lib, symbol) : nullptr;
  // One test covers both failures, the library that could not be opened and the library that lacks
  // the symbol. The message below tells them apart through the loader's own text.
  if (!fn) {
    // dlerror returns the text of the latest failure and clears it, so it is called once and its
    // result kept. Calling it again in the conditional below would give null after the first call
    // had given the reason. No other dl function may come between the failure and this line, or
    // the text could be lost or belong to something else.
    const char* why = dlerror();
    // The symbol comes first and the library second, so a failed TIFFOpen reads "Cannot load
    // TIFFOpen from", then the soname and the loader's reason. The text "not found" stands in when
    // the loader has none, since passing null for %s is undefined. It goes to stderr, which is not
    // fully buffered, so the line is out before abort, which need not flush open streams.
    fprintf(stderr, "Cannot load %s from %s: %s\n", symbol, soname, why ? why : "not found");
    // The forwarders return pointers, integers, structures' addresses or nothing at all, so there
    // is no value that would mean "library missing" to all their callers. Stopping here also keeps
    // a null address from being stored in a forwarder's constant and called later. abort runs no
    // destructors and no atexit handlers, so nothing of the program is tidied up on this path.
    abort();
  }
  // The address is not null here. It leaves as a plain void* and the forwarder casts it to the
  // function type taken from the library's header; POSIX allows that conversion for dlsym results.
  // Nothing checks at run time that the loaded library really has that signature, so the soname
  // must name a library whose binary interface matches the headers included above.
  return fn;
}

namespace {

// Finds the return type of a function from its pointer type, so that an entry of the lists below
// need not repeat what the library's header already says. The general template is declared without
// a body on purpose: a type that the specialisation does not match stops the compilation instead
// of yielding a wrong return type.
template <typename F>
struct FnOf;
// Takes a pointer to a function with a fixed parameter list apart; only R is used, A is there to
// let any such list match. For TIFFClose, decltype(&TIFFClose) is void (*)(TIFF*), so Ret is void,
// and "return lazyFn args" is still valid, as a void function may return a void expression. A
// parameter list ending in "..." does not match, which is one reason why the variadic functions of
// libtiff and libcurl are written out by hand.
template <typename R, typename... A>
struct FnOf<R (*)(A...)> {
  using Ret = R;
};

}  // namespace

// The # operator turns its argument into text as it was written, without expanding macros in it.
// This inner macro must therefore be reached through KVO_LAZY_TEXT, which hands it a name that is
// already expanded.
#define KVO_LAZY_TEXT2(x) #x
// The argument is not next to a # here, so it is fully expanded before KVO_LAZY_TEXT2 makes it a
// string. This matters for libraries whose headers rename their functions: ICU normally defines
// u_toupper as a macro for the same name with a version suffix, and the suffixed name is what the
// library exports. The extra step makes the text looked up the same name that the forwarder
// defines; a single step would look for the bare "u_toupper".
#define KVO_LAZY_TEXT(x) KVO_LAZY_TEXT2(x)
// Defines name (already declared by the library's header) as a forwarder; params are the
// declaration's parameters with names, args those names in parentheses.
#define KVO_LAZY(soname, name, params, args)                                                       \
  auto name params -> FnOf<decltype(&name)>::Ret {                                                 \
    static const auto lazyFn = reinterpret_cast<decltype(&name)>(kvoLazyLibSymbol(soname, KVO_LAZY_TEXT(name))); \
    return lazyFn args;                                                                               \
  }

// ---- libcrypto: digests and ciphers ----
#define LIB KVO_SONAME_CRYPTO
// The first entry shows the pattern: it defines EVP_md5 itself, with the return type of OpenSSL's
// declaration. The first call looks the address up, other threads arriving meanwhile wait, and
// later calls go straight through it. Since the header has already declared the name, the
// definition keeps its C linkage, so ordinary calls link to it. Parameters that differ from the
// header's would make a second overload, and decltype(&name) in the body would not compile. LIB is
// expanded where an entry stands, so each entry belongs between its library's #define and #undef.
KVO_LAZY(LIB, EVP_md5, (void), ())
KVO_LAZY(LIB, MD5_Init, (MD5_CTX * c), (c))
KVO_LAZY(LIB, MD5_Update, (MD5_CTX * c, const void* d, size_t n), (c, d, n))
KVO_LAZY(LIB, MD5_Final, (unsigned char* md, MD5_CTX* c), (md, c))
KVO_LAZY(LIB, EVP_sha256, (void), ())
KVO_LAZY(LIB, EVP_sha384, (void), ())
KVO_LAZY(LIB, EVP_sha512, (void), ())
KVO_LAZY(LIB, EVP_aes_128_ecb, (void), ())
KVO_LAZY(LIB, EVP_aes_192_ecb, (void), ())
KVO_LAZY(LIB, EVP_aes_256_ecb, (void), ())
KVO_LAZY(LIB, EVP_aes_128_cbc, (void), ())
KVO_LAZY(LIB, EVP_aes_256_cbc, (void), ())
KVO_LAZY(LIB, EVP_MD_CTX_new, (void), ())
KVO_LAZY(LIB, EVP_MD_CTX_free, (EVP_MD_CTX * c), (c))
KVO_LAZY(LIB, EVP_DigestInit_ex, (EVP_MD_CTX * c, const EVP_MD* t, ENGINE* e), (c, t, e))
KVO_LAZY(LIB, EVP_DigestUpdate, (EVP_MD_CTX * c, const void* d, size_t n), (c, d, n))
KVO_LAZY(LIB, EVP_DigestFinal_ex, (EVP_MD_CTX * c, unsigned char* md, unsigned int* s), (c, md, s))
KVO_LAZY(LIB, EVP_Digest, (const void* d, size_t n, unsigned char* md, unsigned int* s, const EVP_MD* t, ENGINE* e),
         (d, n, md, s, t, e))
KVO_LAZY(LIB, EVP_CIPHER_CTX_new, (void), ())
KVO_LAZY(LIB, EVP_CIPHER_CTX_free, (EVP_CIPHER_CTX * c), (c))
KVO_LAZY(LIB, EVP_CIPHER_CTX_set_padding, (EVP_CIPHER_CTX * c, int pad), (c, pad))
KVO_LAZY(LIB, EVP_EncryptInit_ex,
         (EVP_CIPHER_CTX * c, const EVP_CIPHER* t, ENGINE* e, const unsigned char* key, const unsigned char* iv),
         (c, t, e, key, iv))
KVO_LAZY(LIB, EVP_DecryptInit_ex,
         (EVP_CIPHER_CTX * c, const EVP_CIPHER* t, ENGINE* e, const unsigned char* key, const unsigned char* iv),
         (c, t, e, key, iv))
KVO_LAZY(LIB, EVP_EncryptUpdate, (EVP_CIPHER_CTX * c, unsigned char* out, int* outl, const unsigned char* in, int inl),
         (c, out, outl, in, inl))
KVO_LAZY(LIB, EVP_EncryptFinal_ex, (EVP_CIPHER_CTX * c, unsigned char* out, int* outl), (c, out, outl))
KVO_LAZY(LIB, EVP_CipherUpdate, (EVP_CIPHER_CTX * c, unsigned char* out, int* outl, const unsigned char* in, int inl),
         (c, out, outl, in, inl))
KVO_LAZY(LIB, HMAC,
         (const EVP_MD* t, const void* key, int keyLen, const unsigned char* d, size_t n, unsigned char* md,
          unsigned int* mdLen),
         (t, key, keyLen, d, n, md, mdLen))
// certificates, revocation lists and certificate stores of the signature trust store
KVO_LAZY(LIB, d2i_X509, (X509 * *a, const unsigned char** in, long n), (a, in, n))
KVO_LAZY(LIB, i2d_X509, (const X509* a, unsigned char** out), (a, out))
KVO_LAZY(LIB, X509_free, (X509 * a), (a))
KVO_LAZY(LIB, X509_cmp, (const X509* a, const X509* b), (a, b))
KVO_LAZY(LIB, X509_get_ex_data, (const X509* a, int i), (a, i))
KVO_LAZY(LIB, X509_set_ex_data, (X509 * a, int i, void* d), (a, i, d))
KVO_LAZY(LIB, X509_get_subject_name, (const X509* a), (a))
KVO_LAZY(LIB, X509_NAME_get_text_by_NID, (const X509_NAME* n, int nid, char* buf, int len), (n, nid, buf, len))
KVO_LAZY(LIB, d2i_X509_CRL, (X509_CRL * *a, const unsigned char** in, long n), (a, in, n))
KVO_LAZY(LIB, i2d_X509_CRL, (const X509_CRL* a, unsigned char** out), (a, out))
KVO_LAZY(LIB, X509_CRL_free, (X509_CRL * a), (a))
KVO_LAZY(LIB, X509_STORE_new, (void), ())
KVO_LAZY(LIB, X509_STORE_free, (X509_STORE * s), (s))
KVO_LAZY(LIB, X509_STORE_add_cert, (X509_STORE * s, X509* x), (s, x))
KVO_LAZY(LIB, X509_STORE_get0_objects, (const X509_STORE* s), (s))
KVO_LAZY(LIB, X509_OBJECT_get_type, (const X509_OBJECT* o), (o))
KVO_LAZY(LIB, X509_OBJECT_get0_X509, (const X509_OBJECT* o), (o))
KVO_LAZY(LIB, OPENSSL_sk_num, (const OPENSSL_STACK* s), (s))
KVO_LAZY(LIB, OPENSSL_sk_value, (const OPENSSL_STACK* s, int i), (s, i))
KVO_LAZY(LIB, BIO_new_file, (const char* path, const char* mode), (path, mode))
KVO_LAZY(LIB, BIO_free, (BIO * b), (b))
KVO_LAZY(LIB, PEM_read_bio_X509, (BIO * b, X509** x, pem_password_cb* cb, void* u), (b, x, cb, u))
KVO_LAZY(LIB, PEM_read_bio_X509_CRL, (BIO * b, X509_CRL** x, pem_password_cb* cb, void* u), (b, x, cb, u))
KVO_LAZY(LIB, ERR_clear_error, (void), ())
// signature verification: CMS, certificate chains and texts, certificate files
KVO_LAZY(LIB, ASN1_OBJECT_free, (ASN1_OBJECT * p0), (p0))
KVO_LAZY(LIB, ASN1_OCTET_STRING_free, (ASN1_OCTET_STRING * p0), (p0))
KVO_LAZY(LIB, ASN1_STRING_get0_data, (const ASN1_STRING * p0), (p0))
KVO_LAZY(LIB, ASN1_STRING_length, (const ASN1_STRING * p0), (p0))
KVO_LAZY(LIB, ASN1_STRING_print_ex, (BIO * p0, const ASN1_STRING * p1, unsigned long p2), (p0, p1, p2))
KVO_LAZY(LIB, ASN1_TIME_to_tm, (const ASN1_TIME * p0, struct tm * p1), (p0, p1))
KVO_LAZY(LIB, BIO_ctrl, (BIO * p0, int p1, long p2, void * p3), (p0, p1, p2, p3))
KVO_LAZY(LIB, BIO_get_callback_arg, (const BIO * p0), (p0))
KVO_LAZY(LIB, BIO_new, (const BIO_METHOD * p0), (p0))
KVO_LAZY(LIB, BIO_new_mem_buf, (const void * p0, int p1), (p0, p1))
KVO_LAZY(LIB, BIO_s_mem, (void), ())
KVO_LAZY(LIB, BIO_s_null, (void), ())
KVO_LAZY(LIB, BIO_set_callback_arg, (BIO * p0, char * p1), (p0, p1))
KVO_LAZY(LIB, BIO_set_callback_ex, (BIO * p0, BIO_callback_fn_ex p1), (p0, p1))
KVO_LAZY(LIB, CMS_ContentInfo_free, (CMS_ContentInfo * p0), (p0))
KVO_LAZY(LIB, CMS_SignerInfo_cert_cmp, (CMS_SignerInfo * p0, X509 * p1), (p0, p1))
KVO_LAZY(LIB, CMS_SignerInfo_get0_algs, (CMS_SignerInfo * p0, EVP_PKEY ** p1, X509 ** p2, X509_ALGOR ** p3, X509_ALGOR ** p4), (p0, p1, p2, p3, p4))
KVO_LAZY(LIB, CMS_get0_SignerInfos, (CMS_ContentInfo * p0), (p0))
KVO_LAZY(LIB, CMS_get1_certs, (CMS_ContentInfo * p0), (p0))
KVO_LAZY(LIB, CMS_get1_crls, (CMS_ContentInfo * p0), (p0))
KVO_LAZY(LIB, CMS_signed_get_attr, (const CMS_SignerInfo * p0, int p1), (p0, p1))
KVO_LAZY(LIB, CMS_signed_get_attr_by_NID, (const CMS_SignerInfo * p0, int p1, int p2), (p0, p1, p2))
KVO_LAZY(LIB, CMS_verify, (CMS_ContentInfo * p0, struct stack_st_X509 * p1, X509_STORE * p2, BIO * p3, BIO * p4, unsigned int p5), (p0, p1, p2, p3, p4, p5))
KVO_LAZY(LIB, EVP_PKEY_CTX_free, (EVP_PKEY_CTX * p0), (p0))
KVO_LAZY(LIB, EVP_PKEY_CTX_new, (EVP_PKEY * p0, ENGINE * p1), (p0, p1))
KVO_LAZY(LIB, EVP_PKEY_get_base_id, (const EVP_PKEY * p0), (p0))
KVO_LAZY(LIB, EVP_PKEY_get_size, (const EVP_PKEY * p0), (p0))
KVO_LAZY(LIB, EVP_PKEY_verify_recover, (EVP_PKEY_CTX * p0, unsigned char * p1, size_t * p2, const unsigned char * p3, size_t p4), (p0, p1, p2, p3, p4))
KVO_LAZY(LIB, EVP_PKEY_verify_recover_init, (EVP_PKEY_CTX * p0), (p0))
KVO_LAZY(LIB, EVP_get_digestbyname, (const char * p0), (p0))
KVO_LAZY(LIB, EVP_sha1, (void), ())
KVO_LAZY(LIB, OBJ_nid2sn, (int p0), (p0))
KVO_LAZY(LIB, OBJ_obj2nid, (const ASN1_OBJECT * p0), (p0))
KVO_LAZY(LIB, OBJ_txt2obj, (const char * p0, int p1), (p0, p1))
KVO_LAZY(LIB, OPENSSL_sk_free, (OPENSSL_STACK * p0), (p0))
KVO_LAZY(LIB, OPENSSL_sk_new_null, (void), ())
KVO_LAZY(LIB, OPENSSL_sk_pop_free, (OPENSSL_STACK * p0, void (*p1)(void *)), (p0, p1))
KVO_LAZY(LIB, OPENSSL_sk_push, (OPENSSL_STACK * p0, const void * p1), (p0, p1))
KVO_LAZY(LIB, PEM_read_bio_PKCS7, (BIO * p0, PKCS7 ** p1, pem_password_cb * p2, void * p3), (p0, p1, p2, p3))
KVO_LAZY(LIB, PKCS7_free, (PKCS7 * p0), (p0))
KVO_LAZY(LIB, X509_ALGOR_get0, (const ASN1_OBJECT ** p0, int * p1, const void ** p2, const X509_ALGOR * p3), (p0, p1, p2, p3))
KVO_LAZY(LIB, X509_ATTRIBUTE_get0_type, (X509_ATTRIBUTE * p0, int p1), (p0, p1))
KVO_LAZY(LIB, X509_CRL_get_issuer, (const X509_CRL * p0), (p0))
KVO_LAZY(LIB, X509_CRL_verify, (X509_CRL * p0, EVP_PKEY * p1), (p0, p1))
KVO_LAZY(LIB, X509_NAME_ENTRY_get_data, (const X509_NAME_ENTRY * p0), (p0))
KVO_LAZY(LIB, X509_NAME_cmp, (const X509_NAME * p0, const X509_NAME * p1), (p0, p1))
KVO_LAZY(LIB, X509_NAME_get_entry, (const X509_NAME * p0, int p1), (p0, p1))
KVO_LAZY(LIB, X509_NAME_get_index_by_OBJ, (const X509_NAME * p0, const ASN1_OBJECT * p1, int p2), (p0, p1, p2))
KVO_LAZY(LIB, X509_SIG_free, (X509_SIG * p0), (p0))
KVO_LAZY(LIB, X509_SIG_get0, (const X509_SIG * p0, const X509_ALGOR ** p1, const ASN1_OCTET_STRING ** p2), (p0, p1, p2))
KVO_LAZY(LIB, X509_STORE_CTX_free, (X509_STORE_CTX * p0), (p0))
KVO_LAZY(LIB, X509_STORE_CTX_get0_chain, (const X509_STORE_CTX * p0), (p0))
KVO_LAZY(LIB, X509_STORE_CTX_get_error, (const X509_STORE_CTX * p0), (p0))
KVO_LAZY(LIB, X509_STORE_CTX_init, (X509_STORE_CTX * p0, X509_STORE * p1, X509 * p2, struct stack_st_X509 * p3), (p0, p1, p2, p3))
KVO_LAZY(LIB, X509_STORE_CTX_new, (void), ())
KVO_LAZY(LIB, X509_STORE_CTX_set0_crls, (X509_STORE_CTX * p0, struct stack_st_X509_CRL * p1), (p0, p1))
KVO_LAZY(LIB, X509_STORE_CTX_set0_param, (X509_STORE_CTX * p0, X509_VERIFY_PARAM * p1), (p0, p1))
KVO_LAZY(LIB, X509_STORE_CTX_set_default, (X509_STORE_CTX * p0, const char * p1), (p0, p1))
KVO_LAZY(LIB, X509_VERIFY_PARAM_new, (void), ())
KVO_LAZY(LIB, X509_VERIFY_PARAM_set_depth, (X509_VERIFY_PARAM * p0, int p1), (p0, p1))
KVO_LAZY(LIB, X509_VERIFY_PARAM_set_flags, (X509_VERIFY_PARAM * p0, unsigned long p1), (p0, p1))
KVO_LAZY(LIB, X509_email_free, (struct stack_st_OPENSSL_STRING * p0), (p0))
KVO_LAZY(LIB, X509_get0_notAfter, (const X509 * p0), (p0))
KVO_LAZY(LIB, X509_get0_notBefore, (const X509 * p0), (p0))
KVO_LAZY(LIB, X509_get0_pubkey, (const X509 * p0), (p0))
KVO_LAZY(LIB, X509_get1_email, (X509 * p0), (p0))
KVO_LAZY(LIB, X509_get_issuer_name, (const X509 * p0), (p0))
KVO_LAZY(LIB, X509_up_ref, (X509 * p0), (p0))
KVO_LAZY(LIB, X509_verify_cert, (X509_STORE_CTX * p0), (p0))
KVO_LAZY(LIB, X509_verify_cert_error_string, (long p0), (p0))
KVO_LAZY(LIB, d2i_ASN1_OCTET_STRING, (ASN1_OCTET_STRING ** p0, const unsigned char ** p1, long p2), (p0, p1, p2))
KVO_LAZY(LIB, d2i_CMS_bio, (BIO * p0, CMS_ContentInfo ** p1), (p0, p1))
KVO_LAZY(LIB, d2i_PKCS7_bio, (BIO * p0, PKCS7 ** p1), (p0, p1))
KVO_LAZY(LIB, d2i_X509_SIG, (X509_SIG ** p0, const unsigned char ** p1, long p2), (p0, p1, p2))
KVO_LAZY(LIB, d2i_X509_bio, (BIO * p0, X509 ** p1), (p0, p1))

// Signing: identities from PKCS#12 files and detached CMS signatures.
KVO_LAZY(LIB, ASN1_TIME_free, (ASN1_TIME * p0), (p0))
KVO_LAZY(LIB, ASN1_TIME_normalize, (ASN1_TIME * p0), (p0))
KVO_LAZY(LIB, ASN1_TIME_set, (ASN1_TIME * p0, time_t p1), (p0, p1))
KVO_LAZY(LIB, CMS_final, (CMS_ContentInfo * p0, BIO * p1, BIO * p2, unsigned int p3), (p0, p1, p2, p3))
KVO_LAZY(LIB, CMS_sign, (X509 * p0, EVP_PKEY * p1, STACK_OF(X509) * p2, BIO * p3, unsigned int p4), (p0, p1, p2, p3, p4))
KVO_LAZY(LIB, CMS_signed_add1_attr_by_NID, (CMS_SignerInfo * p0, int p1, int p2, const void* p3, int p4), (p0, p1, p2, p3, p4))
KVO_LAZY(LIB, ERR_get_error, (void), ())
KVO_LAZY(LIB, EVP_PKEY_free, (EVP_PKEY * p0), (p0))
KVO_LAZY(LIB, OPENSSL_gmtime, (const time_t* p0, struct tm* p1), (p0, p1))
KVO_LAZY(LIB, PKCS12_free, (PKCS12 * p0), (p0))
KVO_LAZY(LIB, PKCS12_parse, (PKCS12 * p0, const char* p1, EVP_PKEY** p2, X509** p3, STACK_OF(X509) * *p4), (p0, p1, p2, p3, p4))
KVO_LAZY(LIB, PEM_read_X509, (FILE * p0, X509** p1, pem_password_cb* p2, void* p3), (p0, p1, p2, p3))
KVO_LAZY(LIB, d2i_PKCS12_fp, (FILE * p0, PKCS12** p1), (p0, p1))
KVO_LAZY(LIB, i2d_CMS_bio, (BIO * p0, CMS_ContentInfo* p1), (p0, p1))
// The certificate store for signing: token certificates, their key pairs, fingerprints, selectors.
KVO_LAZY(LIB, X509_dup, (const X509* p0), (p0))
KVO_LAZY(LIB, X509_check_private_key, (const X509* p0, const EVP_PKEY* p1), (p0, p1))
KVO_LAZY(LIB, X509_digest, (const X509* p0, const EVP_MD* p1, unsigned char* p2, unsigned int* p3), (p0, p1, p2, p3))
KVO_LAZY(LIB, X509_cmp_time, (const ASN1_TIME* p0, time_t* p1), (p0, p1))
KVO_LAZY(LIB, X509_NAME_oneline, (const X509_NAME* p0, char* p1, int p2), (p0, p1, p2))
KVO_LAZY(LIB, EVP_PKEY_eq, (const EVP_PKEY* p0, const EVP_PKEY* p1), (p0, p1))
KVO_LAZY(LIB, CRYPTO_free, (void* p0, const char* p1, int p2), (p0, p1, p2))
KVO_LAZY(LIB, EVP_DigestSignInit, (EVP_MD_CTX * p0, EVP_PKEY_CTX** p1, const EVP_MD* p2, ENGINE* p3, EVP_PKEY* p4),
         (p0, p1, p2, p3, p4))
KVO_LAZY(LIB, EVP_DigestSign, (EVP_MD_CTX * p0, unsigned char* p1, size_t* p2, const unsigned char* p3, size_t p4),
         (p0, p1, p2, p3, p4))
KVO_LAZY(LIB, EVP_DigestVerifyInit, (EVP_MD_CTX * p0, EVP_PKEY_CTX** p1, const EVP_MD* p2, ENGINE* p3, EVP_PKEY* p4),
         (p0, p1, p2, p3, p4))
KVO_LAZY(LIB, EVP_DigestVerify,
         (EVP_MD_CTX * p0, const unsigned char* p1, size_t p2, const unsigned char* p3, size_t p4), (p0, p1, p2, p3, p4))
#undef LIB

// ---- ICU common library: character properties, converters, string preparation ----
#define LIB KVO_SONAME_ICUUC
KVO_LAZY(LIB, u_hasBinaryProperty, (UChar32 c, UProperty p), (c, p))
KVO_LAZY(LIB, u_toupper, (UChar32 c), (c))
KVO_LAZY(LIB, u_tolower, (UChar32 c), (c))
KVO_LAZY(LIB, u_isdigit, (UChar32 c), (c))
KVO_LAZY(LIB, u_isalpha, (UChar32 c), (c))
KVO_LAZY(LIB, u_isWhitespace, (UChar32 c), (c))
KVO_LAZY(LIB, u_charMirror, (UChar32 c), (c))
KVO_LAZY(LIB, u_getIntPropertyValue, (UChar32 c, UProperty p), (c, p))
KVO_LAZY(LIB, u_charName, (UChar32 c, UCharNameChoice k, char* buf, int32_t len, UErrorCode* err),
         (c, k, buf, len, err))
KVO_LAZY(LIB, u_errorName, (UErrorCode code), (code))
KVO_LAZY(LIB, ucnv_open, (const char* name, UErrorCode* err), (name, err))
KVO_LAZY(LIB, ucnv_close, (UConverter * cnv), (cnv))
KVO_LAZY(LIB, ucnv_resetToUnicode, (UConverter * cnv), (cnv))
KVO_LAZY(LIB, ucnv_toUnicode,
         (UConverter * cnv, UChar** target, const UChar* targetLimit, const char** source, const char* sourceLimit,
          int32_t* offsets, UBool flush, UErrorCode* err),
         (cnv, target, targetLimit, source, sourceLimit, offsets, flush, err))
KVO_LAZY(LIB, ucnv_fromUChars,
         (UConverter * cnv, char* dest, int32_t cap, const UChar* src, int32_t len, UErrorCode* err),
         (cnv, dest, cap, src, len, err))
KVO_LAZY(LIB, ucnv_setFromUCallBack,
         (UConverter * cnv, UConverterFromUCallback act, const void* ctx, UConverterFromUCallback* oldAct,
          const void** oldCtx, UErrorCode* err),
         (cnv, act, ctx, oldAct, oldCtx, err))
KVO_LAZY(LIB, ucnv_cbFromUWriteBytes,
         (UConverterFromUnicodeArgs * args, const char* source, int32_t length, int32_t offsetIndex, UErrorCode* err),
         (args, source, length, offsetIndex, err))
KVO_LAZY(LIB, ubrk_open,
         (UBreakIteratorType type, const char* locale, const UChar* text, int32_t length, UErrorCode* err),
         (type, locale, text, length, err))
KVO_LAZY(LIB, ubrk_close, (UBreakIterator * bi), (bi))
KVO_LAZY(LIB, ubrk_isBoundary, (UBreakIterator * bi, int32_t offset), (bi, offset))
KVO_LAZY(LIB, ubrk_setText, (UBreakIterator * bi, const UChar* text, int32_t length, UErrorCode* err),
         (bi, text, length, err))
KVO_LAZY(LIB, ubrk_first, (UBreakIterator * bi), (bi))
KVO_LAZY(LIB, ubrk_next, (UBreakIterator * bi), (bi))
KVO_LAZY(LIB, ubidi_open, (void), ())
KVO_LAZY(LIB, ubidi_openSized, (int32_t maxLength, int32_t maxRunCount, UErrorCode* err), (maxLength, maxRunCount, err))
KVO_LAZY(LIB, ubidi_close, (UBiDi * bidi), (bidi))
KVO_LAZY(LIB, ubidi_setInverse, (UBiDi * bidi, UBool on), (bidi, on))
KVO_LAZY(LIB, ubidi_setReorderingOptions, (UBiDi * bidi, uint32_t options), (bidi, options))
KVO_LAZY(LIB, ubidi_setPara,
         (UBiDi * bidi, const UChar* text, int32_t length, UBiDiLevel level, UBiDiLevel* levels, UErrorCode* err),
         (bidi, text, length, level, levels, err))
KVO_LAZY(LIB, ubidi_setLine, (const UBiDi* para, int32_t start, int32_t limit, UBiDi* line, UErrorCode* err),
         (para, start, limit, line, err))
KVO_LAZY(LIB, ubidi_getDirection, (const UBiDi* bidi), (bidi))
KVO_LAZY(LIB, ubidi_getBaseDirection, (const UChar* text, int32_t length), (text, length))
KVO_LAZY(LIB, ubidi_countRuns, (UBiDi * bidi, UErrorCode* err), (bidi, err))
KVO_LAZY(LIB, ubidi_getVisualRun, (UBiDi * bidi, int32_t index, int32_t* start, int32_t* length),
         (bidi, index, start, length))
KVO_LAZY(LIB, ubidi_getLevelAt, (const UBiDi* bidi, int32_t index), (bidi, index))
KVO_LAZY(LIB, usprep_openByType, (UStringPrepProfileType type, UErrorCode* err), (type, err))
KVO_LAZY(LIB, usprep_close, (UStringPrepProfile * p), (p))
KVO_LAZY(LIB, usprep_prepare,
         (const UStringPrepProfile* p, const UChar* src, int32_t srcLen, UChar* dest, int32_t destCap, int32_t options,
          UParseError* perr, UErrorCode* err),
         (p, src, srcLen, dest, destCap, options, perr, err))
#undef LIB

// ---- libtiff ----
#define LIB KVO_SONAME_TIFF
KVO_LAZY(LIB, TIFFOpen, (const char* name, const char* mode), (name, mode))
KVO_LAZY(LIB, TIFFClose, (TIFF * t), (t))
KVO_LAZY(LIB, TIFFFlush, (TIFF * t), (t))
KVO_LAZY(LIB, TIFFIsTiled, (TIFF * t), (t))
KVO_LAZY(LIB, TIFFTileSize, (TIFF * t), (t))
KVO_LAZY(LIB, TIFFStripSize, (TIFF * t), (t))
KVO_LAZY(LIB, TIFFComputeStrip, (TIFF * t, uint32_t row, uint16_t sample), (t, row, sample))
KVO_LAZY(LIB, TIFFDefaultStripSize, (TIFF * t, uint32_t request), (t, request))
KVO_LAZY(LIB, TIFFReadTile, (TIFF * t, void* buf, uint32_t x, uint32_t y, uint32_t z, uint16_t s), (t, buf, x, y, z, s))
KVO_LAZY(LIB, TIFFReadEncodedStrip, (TIFF * t, uint32_t strip, void* buf, tmsize_t size), (t, strip, buf, size))
KVO_LAZY(LIB, TIFFWriteScanline, (TIFF * t, void* buf, uint32_t row, uint16_t sample), (t, buf, row, sample))
KVO_LAZY(LIB, TIFFWriteRawStrip, (TIFF * t, uint32_t strip, void* data, tmsize_t cc), (t, strip, data, cc))
KVO_LAZY(LIB, TIFFWriteDirectory, (TIFF * t), (t))
KVO_LAZY(LIB, TIFFSetErrorHandler, (TIFFErrorHandler h), (h))
KVO_LAZY(LIB, TIFFSetWarningHandler, (TIFFErrorHandler h), (h))
KVO_LAZY(LIB, TIFFVSetField, (TIFF * t, uint32_t tag, va_list ap), (t, tag, ap))
KVO_LAZY(LIB, TIFFVGetField, (TIFF * t, uint32_t tag, va_list ap), (t, tag, ap))
KVO_LAZY(LIB, TIFFVGetFieldDefaulted, (TIFF * t, uint32_t tag, va_list ap), (t, tag, ap))
#undef LIB

int TIFFSetField(TIFF* t, uint32_t tag, ...) {
  // The arguments after the tag cannot be passed on as "..." to another function, so they travel
  // as a va_list to TIFFVSetField, which libtiff offers for this purpose. That function is itself
  // a forwarder from the list above, so no lookup is needed here.
  va_list ap;
  // Reading starts after tag, the last named parameter. How many arguments follow and of which
  // types is decided by the tag and known only to libtiff; nothing is converted on the way. In
  // TIFFSetField(t, TIFFTAG_IMAGEWIDTH, width) the list stands at width when libtiff takes over.
  // As in any variadic call, a uint16_t arrives as int and a float as double.
  va_start(ap, tag);
  // libtiff consumes the list, and afterwards its position is indeterminate. It may only be ended
  // then; a second pass over the arguments would need a va_copy made before this call.
  int rc = TIFFVSetField(t, tag, ap);
  // The list must be ended in the function that started it and on every way out. That is why the
  // result waits in rc instead of being returned straight from the call.
  va_end(ap);
  // This is libtiff's own answer, 1 for success and 0 for failure. It is handed on unchanged, so
  // checking it is left to the caller.
  return rc;
}

// Works like TIFFSetField, but here the variadic arguments are addresses into which libtiff
// writes. The compiler cannot check the types behind them. With TIFFTAG_SAMPLESPERPIXEL the caller
// must give the address of a uint16_t; the address of a uint32_t would have only two of its four
// bytes filled.
int TIFFGetField(TIFF* t, uint32_t tag, ...) {
  va_list ap;
  // The list now stands at the first result address. Some tags take more than one, and the count
  // has to be right at the call, because neither this function nor libtiff can see how many were
  // really given.
  va_start(ap, tag);
  // The results are written during this call, through the caller's own pointers, so nothing has to
  // be copied back here. As above, the list is used up afterwards.
  int rc = TIFFVGetField(t, tag, ap);
  va_end(ap);
  // libtiff answers 1 when the current directory holds the tag and 0 when it does not. After 0 the
  // caller's variables must not be taken as read from the file; a caller that can live with the
  // standard's default value uses TIFFGetFieldDefaulted instead.
  return rc;
}

// Differs from TIFFGetField for a tag the directory lacks: where TIFF defines a default, libtiff
// supplies it. A file without a BitsPerSample tag gives 1 here, whereas TIFFGetField reports the
// tag as missing. The rules for the result addresses are the same.
int TIFFGetFieldDefaulted(TIFF* t, uint32_t tag, ...) {
  va_list ap;
  va_start(ap, tag);
  // This has to be its own library call and cannot be built on TIFFGetField above, because the
  // defaults, some of which depend on other fields of the directory, are known to libtiff alone.
  int rc = TIFFVGetFieldDefaulted(t, tag, ap);
  va_end(ap);
  // A result of 0 is still possible, for a tag that is absent and has no default, so the answer
  // needs a test here too.
  return rc;
}

// ---- Little CMS 2 ----
#define LIB KVO_SONAME_LCMS2
// Profiles and transforms are both plain void* types in Little CMS, so the compiler does not
// notice when one is passed for the other in this group. A profile is released with
// cmsCloseProfile and a transform with cmsDeleteTransform; the profiles may be closed once the
// transform has been created. The size given to cmsDoTransform counts pixels and not bytes: a row
// of 100 pixels in 8-bit RGB has the size 100 although its buffer holds 300 bytes.
KVO_LAZY(LIB, cmsOpenProfileFromFile, (const char* name, const char* access), (name, access))
KVO_LAZY(LIB, cmsCreate_sRGBProfile, (void), ())
KVO_LAZY(LIB, cmsCreateLab2Profile, (const cmsCIExyY* white), (white))
KVO_LAZY(LIB, cmsCloseProfile, (cmsHPROFILE p), (p))
KVO_LAZY(LIB, cmsOpenProfileFromMem, (const void* data, cmsUInt32Number size), (data, size))
KVO_LAZY(LIB, cmsGetColorSpace, (cmsHPROFILE p), (p))
KVO_LAZY(LIB, cmsCreateTransform,
         (cmsHPROFILE in, cmsUInt32Number inFormat, cmsHPROFILE out, cmsUInt32Number outFormat, cmsUInt32Number intent,
          cmsUInt32Number flags),
         (in, inFormat, out, outFormat, intent, flags))
KVO_LAZY(LIB, cmsDeleteTransform, (cmsHTRANSFORM t), (t))
KVO_LAZY(LIB, cmsDoTransform, (cmsHTRANSFORM t, const void* in, void* out, cmsUInt32Number size), (t, in, out, size))
#undef LIB

// ---- OpenJPEG ----
#define LIB KVO_SONAME_OPENJP2
KVO_LAZY(LIB, opj_version, (void), ())
KVO_LAZY(LIB, opj_create_decompress, (OPJ_CODEC_FORMAT f), (f))
KVO_LAZY(LIB, opj_destroy_codec, (opj_codec_t * c), (c))
KVO_LAZY(LIB, opj_set_default_decoder_parameters, (opj_dparameters_t * p), (p))
KVO_LAZY(LIB, opj_setup_decoder, (opj_codec_t * c, opj_dparameters_t* p), (c, p))
KVO_LAZY(LIB, opj_set_decoded_resolution_factor, (opj_codec_t * c, OPJ_UINT32 f), (c, f))
KVO_LAZY(LIB, opj_set_error_handler, (opj_codec_t * c, opj_msg_callback fn, void* u), (c, fn, u))
KVO_LAZY(LIB, opj_set_warning_handler, (opj_codec_t * c, opj_msg_callback fn, void* u), (c, fn, u))
KVO_LAZY(LIB, opj_set_info_handler, (opj_codec_t * c, opj_msg_callback fn, void* u), (c, fn, u))
KVO_LAZY(LIB, opj_read_header, (opj_stream_t * s, opj_codec_t* c, opj_image_t** image), (s, c, image))
KVO_LAZY(LIB, opj_decode, (opj_codec_t * c, opj_stream_t* s, opj_image_t* image), (c, s, image))
KVO_LAZY(LIB, opj_end_decompress, (opj_codec_t * c, opj_stream_t* s), (c, s))
KVO_LAZY(LIB, opj_get_cstr_info, (opj_codec_t * c), (c))
KVO_LAZY(LIB, opj_destroy_cstr_info, (opj_codestream_info_v2_t * *info), (info))
KVO_LAZY(LIB, opj_image_destroy, (opj_image_t * image), (image))
KVO_LAZY(LIB, opj_stream_create, (OPJ_SIZE_T size, OPJ_BOOL input), (size, input))
KVO_LAZY(LIB, opj_stream_destroy, (opj_stream_t * s), (s))
KVO_LAZY(LIB, opj_stream_set_read_function, (opj_stream_t * s, opj_stream_read_fn fn), (s, fn))
KVO_LAZY(LIB, opj_stream_set_skip_function, (opj_stream_t * s, opj_stream_skip_fn fn), (s, fn))
KVO_LAZY(LIB, opj_stream_set_seek_function, (opj_stream_t * s, opj_stream_seek_fn fn), (s, fn))
KVO_LAZY(LIB, opj_stream_set_user_data, (opj_stream_t * s, void* d, opj_stream_free_user_data_fn fn), (s, d, fn))
KVO_LAZY(LIB, opj_stream_set_user_data_length, (opj_stream_t * s, OPJ_UINT64 n), (s, n))
#undef LIB

// ---- MagickWand: page images compared and written by the document comparison ----
#define LIB KVO_SONAME_MAGICKWAND
KVO_LAZY(LIB, IsMagickWandInstantiated, (void), ())
KVO_LAZY(LIB, MagickWandGenesis, (void), ())
KVO_LAZY(LIB, NewMagickWand, (void), ())
KVO_LAZY(LIB, DestroyMagickWand, (MagickWand * w), (w))
KVO_LAZY(LIB, MagickReadImage, (MagickWand * w, const char* name), (w, name))
KVO_LAZY(LIB, MagickWriteImage, (MagickWand * w, const char* name), (w, name))
KVO_LAZY(LIB, MagickSetImageDepth, (MagickWand * w, const size_t depth), (w, depth))
KVO_LAZY(LIB, MagickSetImageAlphaChannel, (MagickWand * w, const AlphaChannelType type), (w, type))
KVO_LAZY(LIB, MagickSetImageType, (MagickWand * w, const ImageType type), (w, type))
KVO_LAZY(LIB, MagickSetImageCompression, (MagickWand * w, const CompressionType type), (w, type))
KVO_LAZY(LIB, MagickCompareImages, (MagickWand * w, const MagickWand* reference, const MetricType metric, double* distortion),
         (w, reference, metric, distortion))
// Zone renders: smoothed renders halved with the Lanczos filter.
KVO_LAZY(LIB, MagickResizeImage, (MagickWand * w, const size_t columns, const size_t rows, const FilterTypes filter, const double blur),
         (w, columns, rows, filter, blur))
KVO_LAZY(LIB, MagickGetImageWidth, (MagickWand * w), (w))
KVO_LAZY(LIB, MagickGetImageHeight, (MagickWand * w), (w))
KVO_LAZY(LIB, MagickGetImageAlphaChannel, (MagickWand * w), (w))
KVO_LAZY(LIB, MagickSetType, (MagickWand * w, const ImageType type), (w, type))
KVO_LAZY(LIB, MagickSetOption, (MagickWand * w, const char* key, const char* value), (w, key, value))
KVO_LAZY(LIB, MagickGetException, (const MagickWand* w, ExceptionType* severity), (w, severity))
KVO_LAZY(LIB, MagickRelinquishMemory, (void* resource), (resource))
// Image downsampling: depth, crop, grey quantisation, compression and quality.
KVO_LAZY(LIB, MagickGetImageDepth, (MagickWand * w), (w))
KVO_LAZY(LIB, MagickCropImage, (MagickWand * w, const size_t width, const size_t height, const ssize_t x, const ssize_t y),
         (w, width, height, x, y))
KVO_LAZY(LIB, MagickQuantizeImage,
         (MagickWand * w, const size_t colors, const ColorspaceType space, const size_t depth, const MagickBooleanType dither,
          const MagickBooleanType measure),
         (w, colors, space, depth, dither, measure))
KVO_LAZY(LIB, MagickGetImageColors, (MagickWand * w), (w))
KVO_LAZY(LIB, MagickSetImageColorspace, (MagickWand * w, const ColorspaceType space), (w, space))
KVO_LAZY(LIB, MagickSetImageCompressionQuality, (MagickWand * w, const size_t quality), (w, quality))
KVO_LAZY(LIB, MagickSetImageFormat, (MagickWand * w, const char* format), (w, format))
KVO_LAZY(LIB, MagickSetImageResolution, (MagickWand * w, const double x, const double y), (w, x, y))
KVO_LAZY(LIB, MagickSetImagePage, (MagickWand * w, const size_t width, const size_t height, const ssize_t x, const ssize_t y),
         (w, width, height, x, y))
#undef LIB

// ---- FreeType: glyph outlines and bitmaps of embedded and installed fonts ----
#define LIB KVO_SONAME_FREETYPE
KVO_LAZY(LIB, FT_Init_FreeType, (FT_Library *alibrary), (alibrary))
KVO_LAZY(LIB, FT_Done_FreeType, (FT_Library library), (library))
KVO_LAZY(LIB, FT_Library_Version, (FT_Library library, FT_Int *amajor, FT_Int *aminor, FT_Int *apatch),
         (library, amajor, aminor, apatch))
KVO_LAZY(LIB, FT_New_Memory_Face,
         (FT_Library library, const FT_Byte* file_base, FT_Long file_size, FT_Long face_index, FT_Face *aface),
         (library, file_base, file_size, face_index, aface))
KVO_LAZY(LIB, FT_Done_Face, (FT_Face face), (face))
KVO_LAZY(LIB, FT_Select_Charmap, (FT_Face face, FT_Encoding encoding), (face, encoding))
KVO_LAZY(LIB, FT_Set_Charmap, (FT_Face face, FT_CharMap charmap), (face, charmap))
KVO_LAZY(LIB, FT_Get_Char_Index, (FT_Face face, FT_ULong charcode), (face, charcode))
KVO_LAZY(LIB, FT_Get_Name_Index, (FT_Face face, const FT_String* glyph_name), (face, glyph_name))
KVO_LAZY(LIB, FT_Set_Char_Size,
         (FT_Face face, FT_F26Dot6 char_width, FT_F26Dot6 char_height, FT_UInt horz_resolution,
          FT_UInt vert_resolution),
         (face, char_width, char_height, horz_resolution, vert_resolution))
KVO_LAZY(LIB, FT_Set_Transform, (FT_Face face, FT_Matrix* matrix, FT_Vector* delta), (face, matrix, delta))
KVO_LAZY(LIB, FT_Load_Glyph, (FT_Face face, FT_UInt glyph_index, FT_Int32 load_flags), (face, glyph_index, load_flags))
KVO_LAZY(LIB, FT_Render_Glyph, (FT_GlyphSlot slot, FT_Render_Mode render_mode), (slot, render_mode))
KVO_LAZY(LIB, FT_Get_Glyph, (FT_GlyphSlot slot, FT_Glyph *aglyph), (slot, aglyph))
KVO_LAZY(LIB, FT_Done_Glyph, (FT_Glyph glyph), (glyph))
KVO_LAZY(LIB, FT_Glyph_To_Bitmap,
         (FT_Glyph* the_glyph, FT_Render_Mode render_mode, const FT_Vector* origin, FT_Bool destroy),
         (the_glyph, render_mode, origin, destroy))
KVO_LAZY(LIB, FT_Glyph_Stroke, (FT_Glyph *pglyph, FT_Stroker stroker, FT_Bool destroy), (pglyph, stroker, destroy))
KVO_LAZY(LIB, FT_Stroker_New, (FT_Library library, FT_Stroker *astroker), (library, astroker))
KVO_LAZY(LIB, FT_Stroker_Set,
         (FT_Stroker stroker, FT_Fixed radius, FT_Stroker_LineCap line_cap, FT_Stroker_LineJoin line_join,
          FT_Fixed miter_limit),
         (stroker, radius, line_cap, line_join, miter_limit))
KVO_LAZY(LIB, FT_Stroker_Done, (FT_Stroker stroker), (stroker))
#undef LIB

// ---- libpng: PNG image streams, readers and page images ----
#define LIB KVO_SONAME_PNG
KVO_LAZY(LIB, png_sig_cmp, (png_const_bytep sig, size_t start, size_t num_to_check), (sig, start, num_to_check))
KVO_LAZY(LIB, png_create_read_struct,
         (png_const_charp user_png_ver, png_voidp error_ptr, png_error_ptr error_fn, png_error_ptr warn_fn),
         (user_png_ver, error_ptr, error_fn, warn_fn))
KVO_LAZY(LIB, png_create_write_struct,
         (png_const_charp user_png_ver, png_voidp error_ptr, png_error_ptr error_fn, png_error_ptr warn_fn),
         (user_png_ver, error_ptr, error_fn, warn_fn))
KVO_LAZY(LIB, png_create_info_struct, (png_const_structrp png_ptr), (png_ptr))
KVO_LAZY(LIB, png_destroy_read_struct, (png_structpp png_ptr_ptr, png_infopp info_ptr_ptr, png_infopp end_info_ptr_ptr),
         (png_ptr_ptr, info_ptr_ptr, end_info_ptr_ptr))
KVO_LAZY(LIB, png_destroy_write_struct, (png_structpp png_ptr_ptr, png_infopp info_ptr_ptr),
         (png_ptr_ptr, info_ptr_ptr))
KVO_LAZY(LIB, png_set_longjmp_fn, (png_structrp png_ptr, png_longjmp_ptr longjmp_fn, size_t jmp_buf_size),
         (png_ptr, longjmp_fn, jmp_buf_size))
KVO_LAZY(LIB, png_get_error_ptr, (png_const_structrp png_ptr), (png_ptr))
KVO_LAZY(LIB, png_init_io, (png_structrp png_ptr, png_FILE_p fp), (png_ptr, fp))
KVO_LAZY(LIB, png_set_write_fn,
         (png_structrp png_ptr, png_voidp io_ptr, png_rw_ptr write_data_fn, png_flush_ptr output_flush_fn),
         (png_ptr, io_ptr, write_data_fn, output_flush_fn))
KVO_LAZY(LIB, png_get_io_ptr, (png_const_structrp png_ptr), (png_ptr))
KVO_LAZY(LIB, png_set_sig_bytes, (png_structrp png_ptr, int num_bytes), (png_ptr, num_bytes))
KVO_LAZY(LIB, png_set_chunk_malloc_max, (png_structrp png_ptr, png_alloc_size_t user_chunk_cache_max),
         (png_ptr, user_chunk_cache_max))
KVO_LAZY(LIB, png_read_info, (png_structrp png_ptr, png_inforp info_ptr), (png_ptr, info_ptr))
KVO_LAZY(LIB, png_read_update_info, (png_structrp png_ptr, png_inforp info_ptr), (png_ptr, info_ptr))
KVO_LAZY(LIB, png_read_row, (png_structrp png_ptr, png_bytep row, png_bytep display_row), (png_ptr, row, display_row))
KVO_LAZY(LIB, png_read_image, (png_structrp png_ptr, png_bytepp image), (png_ptr, image))
KVO_LAZY(LIB, png_get_valid, (png_const_structrp png_ptr, png_const_inforp info_ptr, png_uint_32 flag),
         (png_ptr, info_ptr, flag))
KVO_LAZY(LIB, png_get_rowbytes, (png_const_structrp png_ptr, png_const_inforp info_ptr), (png_ptr, info_ptr))
KVO_LAZY(LIB, png_get_image_width, (png_const_structrp png_ptr, png_const_inforp info_ptr), (png_ptr, info_ptr))
KVO_LAZY(LIB, png_get_image_height, (png_const_structrp png_ptr, png_const_inforp info_ptr), (png_ptr, info_ptr))
KVO_LAZY(LIB, png_get_bit_depth, (png_const_structrp png_ptr, png_const_inforp info_ptr), (png_ptr, info_ptr))
KVO_LAZY(LIB, png_get_color_type, (png_const_structrp png_ptr, png_const_inforp info_ptr), (png_ptr, info_ptr))
KVO_LAZY(LIB, png_get_interlace_type, (png_const_structrp png_ptr, png_const_inforp info_ptr), (png_ptr, info_ptr))
KVO_LAZY(LIB, png_set_palette_to_rgb, (png_structrp png_ptr), (png_ptr))
KVO_LAZY(LIB, png_set_tRNS_to_alpha, (png_structrp png_ptr), (png_ptr))
KVO_LAZY(LIB, png_set_strip_alpha, (png_structrp png_ptr), (png_ptr))
KVO_LAZY(LIB, png_set_interlace_handling, (png_structrp png_ptr), (png_ptr))
KVO_LAZY(LIB, png_set_IHDR,
         (png_const_structrp png_ptr, png_inforp info_ptr, png_uint_32 width, png_uint_32 height, int bit_depth,
          int color_type, int interlace_method, int compression_method, int filter_method),
         (png_ptr, info_ptr, width, height, bit_depth, color_type, interlace_method, compression_method, filter_method))
KVO_LAZY(LIB, png_set_PLTE, (png_structrp png_ptr, png_inforp info_ptr, png_const_colorp palette, int num_palette),
         (png_ptr, info_ptr, palette, num_palette))
KVO_LAZY(LIB, png_set_pHYs,
         (png_const_structrp png_ptr, png_inforp info_ptr, png_uint_32 res_x, png_uint_32 res_y, int unit_type),
         (png_ptr, info_ptr, res_x, res_y, unit_type))
KVO_LAZY(LIB, png_set_tIME, (png_const_structrp png_ptr, png_inforp info_ptr, png_const_timep mod_time),
         (png_ptr, info_ptr, mod_time))
KVO_LAZY(LIB, png_set_text, (png_const_structrp png_ptr, png_inforp info_ptr, png_const_textp text_ptr, int num_text),
         (png_ptr, info_ptr, text_ptr, num_text))
KVO_LAZY(LIB, png_convert_from_time_t, (png_timep ptime, time_t ttime), (ptime, ttime))
KVO_LAZY(LIB, png_set_compression_level, (png_structrp png_ptr, int level), (png_ptr, level))
KVO_LAZY(LIB, png_set_filter, (png_structrp png_ptr, int method, int filters), (png_ptr, method, filters))
KVO_LAZY(LIB, png_set_write_status_fn, (png_structrp png_ptr, png_write_status_ptr write_row_fn),
         (png_ptr, write_row_fn))
KVO_LAZY(LIB, png_write_info, (png_structrp png_ptr, png_const_inforp info_ptr), (png_ptr, info_ptr))
KVO_LAZY(LIB, png_write_row, (png_structrp png_ptr, png_const_bytep row), (png_ptr, row))
KVO_LAZY(LIB, png_write_end, (png_structrp png_ptr, png_inforp info_ptr), (png_ptr, info_ptr))
#undef LIB

// ---- libjpeg-turbo: the DCT filter, JPEG readers and page images ----
#define LIB KVO_SONAME_JPEG
KVO_LAZY(LIB, jpeg_std_error, (struct jpeg_error_mgr *err), (err))
KVO_LAZY(LIB, jpeg_CreateDecompress, (j_decompress_ptr cinfo, int version, size_t structsize),
         (cinfo, version, structsize))
KVO_LAZY(LIB, jpeg_CreateCompress, (j_compress_ptr cinfo, int version, size_t structsize), (cinfo, version, structsize))
KVO_LAZY(LIB, jpeg_destroy, (j_common_ptr cinfo), (cinfo))
KVO_LAZY(LIB, jpeg_destroy_decompress, (j_decompress_ptr cinfo), (cinfo))
KVO_LAZY(LIB, jpeg_destroy_compress, (j_compress_ptr cinfo), (cinfo))
KVO_LAZY(LIB, jpeg_stdio_src, (j_decompress_ptr cinfo, FILE *infile), (cinfo, infile))
KVO_LAZY(LIB, jpeg_stdio_dest, (j_compress_ptr cinfo, FILE *outfile), (cinfo, outfile))
KVO_LAZY(LIB, jpeg_read_header, (j_decompress_ptr cinfo, boolean require_image), (cinfo, require_image))
KVO_LAZY(LIB, jpeg_start_decompress, (j_decompress_ptr cinfo), (cinfo))
KVO_LAZY(LIB, jpeg_read_scanlines, (j_decompress_ptr cinfo, JSAMPARRAY scanlines, JDIMENSION max_lines),
         (cinfo, scanlines, max_lines))
KVO_LAZY(LIB, jpeg_finish_decompress, (j_decompress_ptr cinfo), (cinfo))
KVO_LAZY(LIB, jpeg_resync_to_restart, (j_decompress_ptr cinfo, int desired), (cinfo, desired))
KVO_LAZY(LIB, jpeg_set_defaults, (j_compress_ptr cinfo), (cinfo))
KVO_LAZY(LIB, jpeg_set_quality, (j_compress_ptr cinfo, int quality, boolean force_baseline),
         (cinfo, quality, force_baseline))
KVO_LAZY(LIB, jpeg_simple_progression, (j_compress_ptr cinfo), (cinfo))
KVO_LAZY(LIB, jpeg_start_compress, (j_compress_ptr cinfo, boolean write_all_tables), (cinfo, write_all_tables))
KVO_LAZY(LIB, jpeg_write_marker, (j_compress_ptr cinfo, int marker, const JOCTET *dataptr, unsigned int datalen),
         (cinfo, marker, dataptr, datalen))
KVO_LAZY(LIB, jpeg_write_scanlines, (j_compress_ptr cinfo, JSAMPARRAY scanlines, JDIMENSION num_lines),
         (cinfo, scanlines, num_lines))
KVO_LAZY(LIB, jpeg_finish_compress, (j_compress_ptr cinfo), (cinfo))
KVO_LAZY(LIB, jpeg_abort_compress, (j_compress_ptr cinfo), (cinfo))
#undef LIB

// Jumps back to the caller's png_jmpbuf: the one forwarder that does not return.
void png_longjmp(png_const_structrp png_ptr, int val) {
  // Written out because the library's header declares this function as not returning, while the
  // body KVO_LAZY produces ends in a return statement. The soname is named directly, as LIB is not
  // defined at this point. The constant is complete before the jump below is made; a jump out of
  // its initialisation would leave it marked as in progress, and later calls would wait for it.
  static const auto lazyFn = reinterpret_cast<decltype(&png_longjmp)>(kvoLazyLibSymbol(KVO_SONAME_PNG, "png_longjmp"));
  // libpng passes val to the jump function registered for this png_ptr, which the png_jmpbuf macro
  // sets to the caller's own longjmp, and the matching setjmp returns val. The function frames in
  // between are dropped without running destructors, so code between that setjmp and a libpng call
  // must not hold objects that rely on theirs. Without a registered jump buffer libpng ends the
  // process.
  lazyFn(png_ptr, val);
  // Not reached as long as the library keeps its contract. It guarantees that control cannot run
  // off the end of a function declared as not returning, which would be undefined behaviour, since
  // callers are compiled on the assumption that nothing follows the call.
  abort();
}

// ---- libcurl: HTTP transfers (with its TLS, Kerberos, LDAP, SSH and IDN libraries) ----
#define LIB KVO_SONAME_CURL
// The one-time initialisation inside a forwarder protects only the lookup of the address. The call
// itself goes to libcurl every time, so the library's own rules stay in force: global set-up comes
// before other use, and an easy handle is used by one thread at a time. curl_easy_init does the
// global set-up itself when nobody has done it. LIB stays defined beyond this list because the two
// hand-written functions below use it as well.
KVO_LAZY(LIB, curl_global_init, (long flags), (flags))
KVO_LAZY(LIB, curl_global_cleanup, (void), ())
KVO_LAZY(LIB, curl_easy_init, (void), ())
KVO_LAZY(LIB, curl_easy_perform, (CURL * c), (c))
KVO_LAZY(LIB, curl_easy_cleanup, (CURL * c), (c))
KVO_LAZY(LIB, curl_easy_strerror, (CURLcode code), (code))
KVO_LAZY(LIB, curl_slist_append, (struct curl_slist * list, const char* text), (list, text))
KVO_LAZY(LIB, curl_slist_free_all, (struct curl_slist * list), (list))

// curl_easy_setopt and curl_easy_getinfo take exactly one argument after the option: a long, a
// pointer (object or function) or a curl_off_t. On the LP64 ABIs this engine is built for, all
// three are passed alike in a variadic call, so the forwarder takes the argument as a pointer-
// sized integer and hands it on; the library reads it back with the option's own type.
static_assert(sizeof(long) == sizeof(void*) && sizeof(curl_off_t) == sizeof(void*),
              "curl's option arguments must share one size");

// libcurl offers no va_list form of this function, so the method used for libtiff is not possible.
// Instead the single argument is taken out of this call and put into a new variadic one. With
// CURLOPT_TIMEOUT and 30L, value becomes 30 and the library reads it back as the long 30. The
// caller must pass the full width: for a plain int 30 the upper 32 bits are not guaranteed, so
// numbers need the L suffix or a cast to curl_off_t.
CURLcode curl_easy_setopt(CURL* c, CURLoption option, ...) {
  va_list ap;
  // One argument must follow the option, even where an option is being cleared; the value is then
  // a null pointer. With nothing after the option, the next line would read whatever the register
  // or stack slot happens to hold.
  va_start(ap, option);
  // Reading an unsigned integer loses nothing for signed options, because the bits are kept: -1L,
  // which CURLOPT_POSTFIELDSIZE takes to mean "measure the text", becomes 0xFFFFFFFFFFFFFFFF here
  // and is -1 again when the library reads it as a long. The static_assert above stops a build for
  // a platform where the three kinds of argument differ in size.
  const uintptr_t value = va_arg(ap, uintptr_t);
  // The argument is now held in value, so the list can be ended before the lookup and the call;
  // unlike the libtiff functions, nothing below depends on it.
  va_end(ap);
  // The pointer type is spelled out with its "..." so that the call follows the variadic calling
  // convention the library function was compiled for. That convention can differ from the ordinary
  // one; on x86-64, for instance, the caller also states how many vector registers it used. A type
  // with three fixed parameters would compile but would leave that out.
  static const auto lazyFn = reinterpret_cast<CURLcode (*)(CURL*, CURLoption, ...)>(
      kvoLazyLibSymbol(LIB, "curl_easy_setopt"));
  // The CURLcode comes back unchanged, and an option the installed library does not know is
  // reported only through it. Pointers are passed on as they are, so libcurl's lifetime rules
  // hold: it copies most string options, but the data behind CURLOPT_POSTFIELDS is not copied and
  // has to live until the transfer is over.
  return lazyFn(c, option, value);
}

// The counterpart for reading results back, built the same way as curl_easy_setopt. The one
// argument is the address where the library stores the answer, and info decides which type it
// writes there. CURLINFO_RESPONSE_CODE needs the address of a long: the library writes eight
// bytes, so the address of an int would let it overwrite what lies next to it.
CURLcode curl_easy_getinfo(CURL* c, CURLINFO info, ...) {
  va_list ap;
  va_start(ap, info);
  // A void* is enough for every kind of result, since this function only carries the address. The
  // type behind it is lost here, and the library takes it from info alone, so a mismatch draws no
  // message from the compiler.
  void* out = va_arg(ap, void*);
  va_end(ap);
  // This constant is separate from the one in curl_easy_setopt, as each forwarder does its own
  // lookup at its own first call. The variadic pointer type is needed for the same reason as
  // there.
  static const auto lazyFn = reinterpret_cast<CURLcode (*)(CURL*, CURLINFO, ...)>(
      kvoLazyLibSymbol(LIB, "curl_easy_getinfo"));
  // The caller's variable is meaningful only when the result is CURLE_OK. A string result, such as
  // the one for CURLINFO_EFFECTIVE_URL, belongs to the easy handle, so it has to be copied before
  // curl_easy_cleanup if it is needed longer.
  return lazyFn(c, info, out);
}
#undef LIB

// ---- HarfBuzz: complex-script shaping on FreeType faces ----
#define LIB KVO_SONAME_HARFBUZZ
// The font takes its own reference to the FreeType face, so the face stays alive until
// hb_font_destroy even if its creator calls FT_Done_Face first. Shaping needs an order: add the
// text to a buffer, let hb_buffer_guess_segment_properties fill in script and direction from it,
// then call hb_shape. Only after that do the glyph infos hold glyph indices instead of characters,
// with clusters that point back to UTF-16 positions. The info and position arrays belong to the
// buffer and are valid until it is changed or destroyed.
KVO_LAZY(LIB, hb_ft_font_create_referenced, (FT_Face face), (face))
KVO_LAZY(LIB, hb_font_destroy, (hb_font_t * font), (font))
KVO_LAZY(LIB, hb_buffer_create, (void), ())
KVO_LAZY(LIB, hb_buffer_destroy, (hb_buffer_t * buffer), (buffer))
KVO_LAZY(LIB, hb_buffer_add_utf16,
         (hb_buffer_t * buffer, const uint16_t* text, int length, unsigned int offset, int itemLength),
         (buffer, text, length, offset, itemLength))
KVO_LAZY(LIB, hb_buffer_guess_segment_properties, (hb_buffer_t * buffer), (buffer))
KVO_LAZY(LIB, hb_buffer_get_script, (const hb_buffer_t* buffer), (buffer))
KVO_LAZY(LIB, hb_buffer_get_direction, (const hb_buffer_t* buffer), (buffer))
KVO_LAZY(LIB, hb_buffer_get_glyph_infos, (hb_buffer_t * buffer, unsigned int* length), (buffer, length))
KVO_LAZY(LIB, hb_buffer_get_glyph_positions, (hb_buffer_t * buffer, unsigned int* length), (buffer, length))
KVO_LAZY(LIB, hb_shape, (hb_font_t * font, hb_buffer_t* buffer, const hb_feature_t* features, unsigned int count),
         (font, buffer, features, count))
KVO_LAZY(LIB, hb_font_get_glyph_name, (hb_font_t * font, hb_codepoint_t glyph, char* name, unsigned int size),
         (font, glyph, name, size))
#undef LIB

// ---- GNU Aspell: spell checking ----
#define LIB KVO_SONAME_ASPELL
KVO_LAZY(LIB, new_aspell_config, (), ())
KVO_LAZY(LIB, delete_aspell_config, (AspellConfig * c), (c))
KVO_LAZY(LIB, aspell_config_replace, (AspellConfig * c, const char* key, const char* value), (c, key, value))
KVO_LAZY(LIB, new_aspell_speller, (AspellConfig * c), (c))
KVO_LAZY(LIB, to_aspell_speller, (AspellCanHaveError * e), (e))
KVO_LAZY(LIB, delete_aspell_speller, (AspellSpeller * s), (s))
KVO_LAZY(LIB, aspell_error_number, (const AspellCanHaveError* e), (e))
KVO_LAZY(LIB, aspell_error_message, (const AspellCanHaveError* e), (e))
KVO_LAZY(LIB, delete_aspell_can_have_error, (AspellCanHaveError * e), (e))
KVO_LAZY(LIB, aspell_speller_error_number, (const AspellSpeller* s), (s))
KVO_LAZY(LIB, aspell_speller_error_message, (const AspellSpeller* s), (s))
KVO_LAZY(LIB, aspell_speller_check, (AspellSpeller * s, const char* word, int size), (s, word, size))
KVO_LAZY(LIB, aspell_speller_suggest, (AspellSpeller * s, const char* word, int size), (s, word, size))
KVO_LAZY(LIB, aspell_speller_add_to_personal, (AspellSpeller * s, const char* word, int size), (s, word, size))
KVO_LAZY(LIB, aspell_speller_store_replacement,
         (AspellSpeller * s, const char* mis, int misSize, const char* cor, int corSize), (s, mis, misSize, cor, corSize))
KVO_LAZY(LIB, aspell_speller_save_all_word_lists, (AspellSpeller * s), (s))
KVO_LAZY(LIB, aspell_word_list_elements, (const AspellWordList* l), (l))
KVO_LAZY(LIB, aspell_string_enumeration_next, (AspellStringEnumeration * e), (e))
KVO_LAZY(LIB, delete_aspell_string_enumeration, (AspellStringEnumeration * e), (e))
#undef LIB

// ---- cJSON: the translation service's requests and answers ----
#define LIB KVO_SONAME_CJSON
KVO_LAZY(LIB, cJSON_Parse, (const char* value), (value))
KVO_LAZY(LIB, cJSON_Delete, (cJSON * item), (item))
KVO_LAZY(LIB, cJSON_free, (void* object), (object))
KVO_LAZY(LIB, cJSON_CreateObject, (void), ())
KVO_LAZY(LIB, cJSON_CreateArray, (void), ())
KVO_LAZY(LIB, cJSON_AddItemToArray, (cJSON * array, cJSON* item), (array, item))
KVO_LAZY(LIB, cJSON_AddStringToObject, (cJSON* const object, const char* const name, const char* const text),
         (object, name, text))
KVO_LAZY(LIB, cJSON_GetArrayItem, (const cJSON* array, int index), (array, index))
KVO_LAZY(LIB, cJSON_GetObjectItemCaseSensitive, (const cJSON* const object, const char* const name), (object, name))
KVO_LAZY(LIB, cJSON_IsArray, (const cJSON* const item), (item))
KVO_LAZY(LIB, cJSON_IsObject, (const cJSON* const item), (item))
KVO_LAZY(LIB, cJSON_IsString, (const cJSON* const item), (item))
KVO_LAZY(LIB, cJSON_PrintUnformatted, (const cJSON* item), (item))
#undef LIB

// ---- tidy-html5: pasted HTML cleaned before it is read ----
#define LIB KVO_SONAME_TIDY
KVO_LAZY(LIB, tidyCreate, (void), ())
KVO_LAZY(LIB, tidyRelease, (TidyDoc doc), (doc))
KVO_LAZY(LIB, tidyOptSetBool, (TidyDoc doc, TidyOptionId id, Bool value), (doc, id, value))
KVO_LAZY(LIB, tidyOptSetInt, (TidyDoc doc, TidyOptionId id, ulong value), (doc, id, value))
KVO_LAZY(LIB, tidyOptSetValue, (TidyDoc doc, TidyOptionId id, ctmbstr value), (doc, id, value))
KVO_LAZY(LIB, tidySetErrorBuffer, (TidyDoc doc, TidyBuffer* errors), (doc, errors))
KVO_LAZY(LIB, tidyParseString, (TidyDoc doc, ctmbstr content), (doc, content))
KVO_LAZY(LIB, tidyCleanAndRepair, (TidyDoc doc), (doc))
KVO_LAZY(LIB, tidyRunDiagnostics, (TidyDoc doc), (doc))
KVO_LAZY(LIB, tidySaveBuffer, (TidyDoc doc, TidyBuffer* out), (doc, out))
KVO_LAZY(LIB, tidyBufInit, (TidyBuffer * buffer), (buffer))
KVO_LAZY(LIB, tidyBufFree, (TidyBuffer * buffer), (buffer))
#undef LIB
