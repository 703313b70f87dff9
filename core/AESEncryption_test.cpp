/*
 * Checks decryption against ciphertext from AESTestUtils::encrypt(), which calls OpenSSL directly,
 * so both sides must agree on hash, iteration count and padding. The tests cover block boundaries,
 * reuse of one object, exact error messages and the settings read by MaterialDataKey::get(). Those
 * settings are environment variables shared by the whole process, so the tests that change them
 * through ScopedEnv must not run in parallel with other readers in the same process.
 */
#include "core/AESEncryption.h"

#include "core/Exception.h"

#include "core/AESTestUtils.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace
{

// Holds unprintable bytes too, since a key text may consist of any bytes.
const std::string key_text = "a key text\x01\x02 with bytes";
// Exactly 8 characters, the only length the string constructor accepts.
const std::string salt = "8bytes!!";

using AESTestUtils::encrypt;

// Hands back the message of the exception that decrypt() throws, so that tests can compare exact
// texts.
std::string decryptError(AESEncryption& aes, const std::vector<unsigned char>& ciphertext)
{
	return TestUtils::messageOf<Veltra::Exception>([&] { aes.decrypt(ciphertext.data(), ciphertext.size()); });
}

std::string toString(const std::vector<unsigned char>& v) { return std::string(v.begin(), v.end()); }

using TestUtils::ScopedEnv;

} // namespace

TEST(AESEncryption, DecryptsWhatWasEncryptedWithTheSameDerivation)
{
	AESEncryption aes(key_text, salt);
	// Lengths just below, at and above the 16-byte block matter most: 15 gives 16 bytes of
	// ciphertext, 16 gives 32, and 0 still gives 16.
	for(const size_t len : { 0, 1, 15, 16, 17, 32, 1000, 65536 })
	{
		std::string plaintext(len, 0);
		for(size_t i = 0; i < len; ++i)
			plaintext[i] = (char)(i * 7 + 3);
		const std::vector<unsigned char> ciphertext = encrypt(plaintext, key_text, salt);
		// Padding always adds bytes: a whole number of blocks gains one block.
		EXPECT_EQ(ciphertext.size(), (len / 16 + 1) * 16);
		EXPECT_EQ(toString(aes.decrypt(ciphertext)), plaintext) << "length " << len;
	}
}

// Decrypts a, then b, then a again: chaining state left over from one message would garble the
// first block of the next.
TEST(AESEncryption, SameObjectDecryptsIndependentCiphertexts)
{
	AESEncryption aes(key_text, salt);
	const std::vector<unsigned char> a = encrypt("first message, longer than one block", key_text, salt);
	const std::vector<unsigned char> b = encrypt("second", key_text, salt);
	EXPECT_EQ(toString(aes.decrypt(a)), "first message, longer than one block");
	EXPECT_EQ(toString(aes.decrypt(b)), "second");
	EXPECT_EQ(toString(aes.decrypt(a)), "first message, longer than one block");
}

TEST(AESEncryption, ObjectStaysUsableAfterAFailure)
{
	AESEncryption aes(key_text, salt);
	std::vector<unsigned char> good = encrypt("plain text", key_text, salt);
	// Ten characters make one 16-byte block; without its last byte the length is 15, which the
	// final step rejects.
	std::vector<unsigned char> truncated(good.begin(), good.end() - 1);
	EXPECT_EQ(decryptError(aes, truncated), "EVP_DecryptFinal_ex failed.");
	EXPECT_EQ(toString(aes.decrypt(good)), "plain text");
}

TEST(AESEncryption, Errors)
{
	AESEncryption aes(key_text, salt);
	EXPECT_EQ(decryptError(aes, {}), "ciphertext cannot be empty.");
	// 20 is not a multiple of 16, so an incomplete block remains at the end.
	EXPECT_EQ(decryptError(aes, std::vector<unsigned char>(20, 1)), "EVP_DecryptFinal_ex failed.");

	const std::string plaintext = "some material data that is secret";
	// With another key text or salt the padding check fails, or (rarely) other bytes come out.
	for(const auto& [k, s] : { std::pair<std::string, std::string>{ "other key", salt }, { key_text, "othersal" } })
	{
		AESEncryption other(k, s);
		const std::vector<unsigned char> ciphertext = encrypt(plaintext, key_text, salt);
		try
		{
			EXPECT_NE(toString(other.decrypt(ciphertext)), plaintext);
		}
		catch(Veltra::Exception& e)
		{
			EXPECT_EQ(e.what(), "EVP_DecryptFinal_ex failed.");
		}
	}
}

TEST(AESEncryption, ByteStringKeyTextWithZeroBytes)
{
	// The length is given because the leading zero byte would end a C string at once.
	const std::string k("\0key\0", 5);
	AESEncryption aes((const unsigned char*)k.data(), k.size(), (const unsigned char*)salt.data());
	EXPECT_EQ(toString(aes.decrypt(encrypt("x", k, salt))), "x");
}

TEST(AESEncryption, SaltMustHoldEightBytes)
{
	try
	{
		AESEncryption aes(key_text, "short");
		FAIL();
	}
	catch(Veltra::Exception& e)
	{
		EXPECT_EQ(e.what(), "Invalid salt size");
	}
}

TEST(MaterialDataKey, SettingsOverrideTheBuiltInValues)
{
	// Null stands for an unset variable, so the built-in values are read whatever the environment
	// of the test run holds.
	ScopedEnv key_env("VELTRA_MATERIAL_DATA_KEY", nullptr);
	ScopedEnv salt_env("VELTRA_MATERIAL_DATA_SALT", nullptr);
	const MaterialDataKey::KeyAndSalt defaults = MaterialDataKey::get();
	EXPECT_FALSE(defaults.key_text.empty());
	EXPECT_EQ(defaults.salt.size(), 8u);

	{
		ScopedEnv k("VELTRA_MATERIAL_DATA_KEY", "from setting");
		// Digits may mix upper and lower case. The first byte is zero, so the expected string
		// below needs its explicit length of 8.
		ScopedEnv s("VELTRA_MATERIAL_DATA_SALT", "0001020304a0B0ff");
		const MaterialDataKey::KeyAndSalt ks = MaterialDataKey::get();
		EXPECT_EQ(ks.key_text, "from setting");
		EXPECT_EQ(ks.salt, std::string("\x00\x01\x02\x03\x04\xa0\xb0\xff", 8));
	}
	{
		// Empty values count as unset.
		ScopedEnv k("VELTRA_MATERIAL_DATA_KEY", "");
		ScopedEnv s("VELTRA_MATERIAL_DATA_SALT", "");
		const MaterialDataKey::KeyAndSalt ks = MaterialDataKey::get();
		EXPECT_EQ(ks.key_text, defaults.key_text);
		EXPECT_EQ(ks.salt, defaults.salt);
	}
}

TEST(MaterialDataKey, InvalidSaltSettingIsRejectedWithoutShowingIt)
{
	// Too short, the right length with two characters that are no hex digits, and too long with 18
	// digits.
	for(const char* bad : { "0011", "00112233445566zz", "001122334455667788" })
	{
		ScopedEnv s("VELTRA_MATERIAL_DATA_SALT", bad);
		try
		{
			MaterialDataKey::get();
			ADD_FAILURE() << "accepted a bad salt";
		}
		catch(Veltra::Exception& e)
		{
			EXPECT_EQ(e.what(), "The setting VELTRA_MATERIAL_DATA_SALT must be 16 hexadecimal digits (8 bytes).");
			// The rejected value must not leak into the message.
			EXPECT_EQ(e.what().find(bad), std::string::npos);
		}
	}
}
