/*
 * Turns encrypted base64 text into plain text and parses that as XML. The text is stripped of
 * whitespace, decoded strictly and then decrypted; the overload without a key fetches the
 * configured one and delegates to the other. Temporary copies of the plain text and the key text
 * are overwritten once used, and parse errors are replaced by a fixed message.
 */
#include "scene_io/MaterialDataDecryption.h"

#include "core/AESEncryption.h"
#include "core/Exception.h"
#include "core/VeltraXMLDoc.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <climits>
#include <vector>

namespace
{

bool isSpace(char c)
{
	return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// Strict base64: a whole number of 4-character groups, padding only at the end.
bool decodeBase64(const std::string& text, std::vector<unsigned char>& out)
{
	// EVP_DecodeBlock takes its length as an int, hence the upper limit. A non-empty multiple of
	// four also guarantees that the last two characters exist for the padding test.
	if(text.empty() || text.size() % 4 != 0 || text.size() > (size_t)INT_MAX)
		return false;
	size_t padding = 0;
	if(text[text.size() - 1] == '=')
		padding = text[text.size() - 2] == '=' ? 2 : 1;
	for(size_t i = 0; i < text.size() - padding; ++i)
		if(text[i] == '=')
			return false;

	// Four characters decode to three bytes, so 8 characters need 6; with one '=' at the end 5 of
	// them remain.
	out.resize(text.size() / 4 * 3);
	const int n = EVP_DecodeBlock(out.data(), (const unsigned char*)text.data(), (int)text.size());
	if(n < 0 || (size_t)n < padding)
		return false;
	// EVP_DecodeBlock counts the bytes the padding stands for.
	out.resize((size_t)n - padding);
	return true;
}

} // namespace


void cleanseString(std::string& s)
{
	if(!s.empty())
		OPENSSL_cleanse(&s[0], s.size());
	s.clear();
}


std::string decryptMaterialData(const std::string& encrypted_text, const std::string& key_text, const std::string& salt)
{
	std::string compact;
	compact.reserve(encrypted_text.size());
	for(char c : encrypted_text)
		if(!isSpace(c))
			compact += c;

	std::vector<unsigned char> ciphertext;
	if(!decodeBase64(compact, ciphertext) || ciphertext.empty())
		throw Veltra::Exception("Invalid material data.");

	AESEncryption aes(key_text, salt);
	std::vector<unsigned char> plain = aes.decrypt(ciphertext);
	std::string result(plain.begin(), plain.end());
	// Wipes only this buffer; the returned string still holds the plain text and is the caller's
	// to cleanse.
	if(!plain.empty())
		OPENSSL_cleanse(plain.data(), plain.size());
	return result;
}


std::string decryptMaterialData(const std::string& encrypted_text)
{
	MaterialDataKey::KeyAndSalt key = MaterialDataKey::get();
	try
	{
		std::string result = decryptMaterialData(encrypted_text, key.key_text, key.salt);
		cleanseString(key.key_text);
		return result;
	}
	catch(...)
	{
		// The key text is wiped on the failure path too, before the original exception continues
		// unchanged.
		cleanseString(key.key_text);
		throw;
	}
}


std::unique_ptr<VeltraXMLDoc> parsePrivateDataXML(const std::string& plain_text)
{
	try
	{
		return std::unique_ptr<VeltraXMLDoc>(new VeltraXMLDoc(plain_text.data(), plain_text.size()));
	}
	catch(VeltraXMLDocExcep&)
	{
		// The document's own message quotes the offending line.
		throw Veltra::Exception("Error while parsing material private data.");
	}
}
