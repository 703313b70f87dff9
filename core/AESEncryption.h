#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct evp_cipher_ctx_st;

// AES-256-CBC decryption with PKCS#7 padding; key and IV are derived from a key text and an
// 8-byte salt (SHA-1, 5 iterations), so data encrypted with the same derivation decrypts here.
// One object is used by one thread at a time. Errors are Veltra::Exception.
class AESEncryption
{
public:
	// salt must hold 8 bytes. Throws "Invalid key size" when the derivation fails.
	AESEncryption(const std::string& key_text, const std::string& salt);
	AESEncryption(const unsigned char* key_text, size_t key_text_len, const unsigned char* salt);
	~AESEncryption();

	AESEncryption(const AESEncryption&) = delete;
	AESEncryption& operator=(const AESEncryption&) = delete;

	// Each call starts afresh with the same key and IV. Ciphertext must be shorter than 2^31 - 16 bytes.
	std::vector<unsigned char> decrypt(const void* ciphertext, size_t ciphertext_len);
	std::vector<unsigned char> decrypt(const std::vector<unsigned char>& ciphertext) { return decrypt(ciphertext.data(), ciphertext.size()); }

private:
	void init(const unsigned char* key_text, size_t key_text_len, const unsigned char* salt);

	evp_cipher_ctx_st* encrypt_ctx;
	evp_cipher_ctx_st* decrypt_ctx;
	unsigned char key[32];
	unsigned char iv[16];
};

// Key text and salt of encrypted material data. They are settings, read at every call from the
// environment variables VELTRA_MATERIAL_DATA_KEY (the key text, any bytes) and
// VELTRA_MATERIAL_DATA_SALT (16 hexadecimal digits = 8 bytes); the built-in values apply when a
// variable is unset or empty. Neither value is ever logged or put into a message.
namespace MaterialDataKey
{
struct KeyAndSalt
{
	std::string key_text;
	std::string salt; // 8 bytes
};

// Throws Veltra::Exception when VELTRA_MATERIAL_DATA_SALT is set but is not 16 hex digits.
KeyAndSalt get();
}
