#pragma once

// Encryption for the tests of the decryption (header-only; the programs only decrypt).

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <string>
#include <vector>

namespace AESTestUtils
{

// The plain text encrypted as the material exporters do: AES-256-CBC with PKCS#7 padding, key
// and IV from the key text and the 8-byte salt by SHA-1 with 5 iterations.
inline std::vector<unsigned char> encrypt(const std::string& plain, const std::string& key_text, const std::string& salt)
{
	unsigned char key[32], iv[16];
	EXPECT_EQ(32, EVP_BytesToKey(EVP_aes_256_cbc(), EVP_sha1(), (const unsigned char*)salt.data(), (const unsigned char*)key_text.data(),
		(int)key_text.size(), 5, key, iv));
	EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
	std::vector<unsigned char> out(plain.size() + 32);
	int len1 = 0, len2 = 0;
	EXPECT_EQ(1, EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key, iv));
	EXPECT_EQ(1, EVP_EncryptUpdate(ctx, out.data(), &len1, (const unsigned char*)plain.data(), (int)plain.size()));
	EXPECT_EQ(1, EVP_EncryptFinal_ex(ctx, out.data() + len1, &len2));
	EVP_CIPHER_CTX_free(ctx);
	out.resize((size_t)(len1 + len2));
	return out;
}

// The same as base64 text, the form materials and media store it in.
inline std::string encryptToBase64(const std::string& plain, const std::string& key_text, const std::string& salt)
{
	const std::vector<unsigned char> bytes = encrypt(plain, key_text, salt);
	std::string b64(4 * ((bytes.size() + 2) / 3) + 1, '\0');
	const int n = EVP_EncodeBlock((unsigned char*)&b64[0], bytes.data(), (int)bytes.size());
	b64.resize((size_t)n);
	return b64;
}

} // namespace AESTestUtils
