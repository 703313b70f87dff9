/*
 * Decrypts AES-256-CBC data through OpenSSL and supplies the key text and salt for encrypted
 * material data. Both constructors go through init(), which derives key and IV once and keeps them
 * in the object; decrypt() sets its context up again from them for each message.
 * MaterialDataKey::get() stands apart and returns a pair that fits the string constructor. Key and
 * IV are wiped when the object goes or its construction fails, and partial output is wiped when
 * decryption fails.
 */
#include "core/AESEncryption.h"

#include "core/Exception.h"
#include "core/StringUtils.h"

#include <openssl/evp.h>

#include <climits>
#include <cstdlib>
#include <cstring>

using Veltra::Exception;

AESEncryption::AESEncryption(const std::string& key_text, const std::string& salt)
:	encrypt_ctx(nullptr),
	decrypt_ctx(nullptr)
{
	// init() receives a bare pointer and takes 8 bytes from it, so the length must be checked
	// while it is still known.
	if(salt.size() != 8)
		throw Exception("Invalid salt size");
	init((const unsigned char*)key_text.data(), key_text.size(), (const unsigned char*)salt.data());
}

AESEncryption::AESEncryption(const unsigned char* key_text, size_t key_text_len, const unsigned char* salt)
:	encrypt_ctx(nullptr),
	decrypt_ctx(nullptr)
{
	init(key_text, key_text_len, salt);
}

void AESEncryption::init(const unsigned char* key_text, size_t key_text_len, const unsigned char* salt)
{
	std::memset(key, 0, sizeof(key));
	std::memset(iv, 0, sizeof(iv));

	encrypt_ctx = EVP_CIPHER_CTX_new();
	decrypt_ctx = EVP_CIPHER_CTX_new();

	// Yields the key length, 32 for this cipher. A missing context or a key text too long for int
	// gives 0 and so ends in the failure branch below.
	const int key_len = (encrypt_ctx && decrypt_ctx && key_text_len <= (size_t)INT_MAX) ?
		EVP_BytesToKey(EVP_aes_256_cbc(), EVP_sha1(), salt, key_text, (int)key_text_len, /*count=*/5, key, iv) : 0;

	if(key_len != 32 ||
		EVP_EncryptInit_ex(encrypt_ctx, EVP_aes_256_cbc(), nullptr, key, iv) != 1 ||
		EVP_DecryptInit_ex(decrypt_ctx, EVP_aes_256_cbc(), nullptr, key, iv) != 1)
	{
		// The destructor does not run when a constructor throws, so everything is released here.
		// Freeing a null context does nothing.
		EVP_CIPHER_CTX_free(encrypt_ctx);
		EVP_CIPHER_CTX_free(decrypt_ctx);
		encrypt_ctx = nullptr;
		decrypt_ctx = nullptr;
		OPENSSL_cleanse(key, sizeof(key));
		OPENSSL_cleanse(iv, sizeof(iv));
		throw Exception("Invalid key size");
	}
}

AESEncryption::~AESEncryption()
{
	EVP_CIPHER_CTX_free(encrypt_ctx); // also cleans up
	EVP_CIPHER_CTX_free(decrypt_ctx);
	OPENSSL_cleanse(key, sizeof(key));
	OPENSSL_cleanse(iv, sizeof(iv));
}

std::vector<unsigned char> AESEncryption::decrypt(const void* ciphertext, size_t ciphertext_len)
{
	// Even an empty plain text encrypts to one block of padding, so no valid ciphertext has length
	// 0.
	if(ciphertext_len == 0)
		throw Exception("ciphertext cannot be empty.");
	// The library counts in int, and the output holds one block more than the input.
	if(ciphertext_len >= (size_t)INT_MAX - 16)
		throw Exception("EVP_DecryptUpdate failed.");

	std::vector<unsigned char> plaintext(ciphertext_len + 16, 0);

	// Restores the IV and drops what an earlier call left behind, even one that threw.
	if(EVP_DecryptInit_ex(decrypt_ctx, EVP_aes_256_cbc(), nullptr, key, iv) != 1)
		throw Exception("EVP_DecryptInit_ex failed.");

	int len1 = 0;
	if(EVP_DecryptUpdate(decrypt_ctx, plaintext.data(), &len1, (const unsigned char*)ciphertext, (int)ciphertext_len) != 1)
	{
		OPENSSL_cleanse(plaintext.data(), plaintext.size());
		throw Exception("EVP_DecryptUpdate failed.");
	}

	int len2 = 0;
	// The update step holds back the last block until its padding is checked here: for 17 plain
	// bytes, 32 come in, len1 is 16 and len2 is 1.
	if(EVP_DecryptFinal_ex(decrypt_ctx, plaintext.data() + len1, &len2) != 1)
	{
		OPENSSL_cleanse(plaintext.data(), plaintext.size());
		throw Exception("EVP_DecryptFinal_ex failed.");
	}

	plaintext.resize((size_t)len1 + (size_t)len2);
	return plaintext;
}

//---------------------------------------------------------------------------------------
// Key settings of encrypted material data
//---------------------------------------------------------------------------------------

namespace MaterialDataKey
{

namespace
{
// Built-in values, used when the settings are not given.
const char* const default_key_text = "Veltra material data v1";
const unsigned char default_salt[8] = { 0x56, 0x6c, 0x74, 0x72, 0x61, 0x4d, 0x61, 0x74 };
}

KeyAndSalt get()
{
	KeyAndSalt result;

	const char* key_env = std::getenv("VELTRA_MATERIAL_DATA_KEY");
	result.key_text = (key_env && key_env[0]) ? std::string(key_env) : std::string(default_key_text);

	const char* salt_env = std::getenv("VELTRA_MATERIAL_DATA_SALT");
	if(salt_env && salt_env[0])
	{
		// The value itself is never repeated in the message.
		const std::string hex(salt_env);
		// A wrong digit count is refused here and a bad digit by the exception below; both lead to
		// the same message.
		bool valid = hex.size() == 16;
		if(valid)
		{
			try
			{
				const std::vector<unsigned char> bytes = StringUtils::convertHexToBinary(hex);
				result.salt.assign((const char*)bytes.data(), bytes.size());
			}
			catch(StringUtilsExcep&)
			{
				valid = false;
			}
		}
		if(!valid)
			throw Exception("The setting VELTRA_MATERIAL_DATA_SALT must be 16 hexadecimal digits (8 bytes).");
	}
	else
		result.salt.assign((const char*)default_salt, sizeof(default_salt));

	return result;
}

} // namespace MaterialDataKey
