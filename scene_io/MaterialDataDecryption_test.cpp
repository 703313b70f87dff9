/*
 * Encrypts known text with a test helper and checks that decryption returns it, that the
 * configured key and salt are used, and that failures reveal none of the content. The error cases
 * compare whole messages and also search them for words from the plain text. The last test follows
 * the data further, through the XML parser and a scene parser in confidential mode.
 */
#include "scene_io/MaterialDataDecryption.h"

#include "scene_io/SceneParser.h"
#include "sdk/SceneParserExcep.h"
#include "sdk/Spectrum.h"
#include "sdk/VolumeParam.h"
#include "core/AESTestUtils.h"
#include "core/Exception.h"
#include "core/VeltraXMLDoc.h"
#include "core/TestUtils.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace
{

const std::string TEST_KEY = "test key for material data";
// Exactly 8 characters, the salt length that the decryption expects.
const std::string TEST_SALT = "8bytesal";

std::string encrypt(const std::string& plain, const std::string& key_text, const std::string& salt)
{
	return AESTestUtils::encryptToBase64(plain, key_text, salt);
}

std::string errorOf(const std::string& text, const std::string& key)
{
	return TestUtils::messageOf<Veltra::Exception>([&] { decryptMaterialData(text, key, TEST_SALT); });
}

} // namespace


TEST(MaterialDataDecryption, DecryptsWithTheGivenKey)
{
	const std::string plain = "<absorption_coefficient_spectrum><uniform><value>0.5</value></uniform></absorption_coefficient_spectrum>";
	const std::string cipher = encrypt(plain, TEST_KEY, TEST_SALT);
	EXPECT_EQ(plain, decryptMaterialData(cipher, TEST_KEY, TEST_SALT));

	// Line breaks and spaces inside the text, as exporters wrap it, are ignored.
	std::string wrapped = "\n  " + cipher.substr(0, 10) + "\r\n" + cipher.substr(10) + "\n";
	EXPECT_EQ(plain, decryptMaterialData(wrapped, TEST_KEY, TEST_SALT));
}


TEST(MaterialDataDecryption, UsesTheConfiguredKey)
{
	const std::string plain = "configured";
	// The last argument makes setenv replace a value already present in the environment.
	setenv("VELTRA_MATERIAL_DATA_KEY", TEST_KEY.c_str(), 1);
	setenv("VELTRA_MATERIAL_DATA_SALT", "3862797465736173", 1); // "8bytesas" is not our salt
	// A wrong salt leads to a different cipher key, so the failure appears only when the final
	// block is checked and not while decoding the text.
	EXPECT_EQ("EVP_DecryptFinal_ex failed.",
		TestUtils::messageOf<Veltra::Exception>([&] { decryptMaterialData(encrypt(plain, TEST_KEY, TEST_SALT)); }));
	setenv("VELTRA_MATERIAL_DATA_SALT", "386279746573616c", 1); // "8bytesal"
	// The same process now succeeds with the corrected salt, so the configuration must be read
	// anew for each call and not cached.
	EXPECT_EQ(plain, decryptMaterialData(encrypt(plain, TEST_KEY, TEST_SALT)));
	// The environment belongs to the whole process, so the variables are removed before other
	// tests run. A failed EXPECT does not return early, so these lines are still reached.
	unsetenv("VELTRA_MATERIAL_DATA_KEY");
	unsetenv("VELTRA_MATERIAL_DATA_SALT");
}


TEST(MaterialDataDecryption, BadDataFailsWithoutEchoingAnything)
{
	const std::string cipher = encrypt("secret recipe", TEST_KEY, TEST_SALT);
	// The first six texts fail while being decoded; the last is intact and reaches the decryption,
	// where the key does not fit.
	const struct { std::string text; std::string key; std::string message; } cases[] = {
		{ "", TEST_KEY, "Invalid material data." },
		{ " \n\t", TEST_KEY, "Invalid material data." },
		{ "abc", TEST_KEY, "Invalid material data." },          // not a whole group
		{ "ab=c", TEST_KEY, "Invalid material data." },         // padding inside
		{ "ab$d", TEST_KEY, "Invalid material data." },         // not base64
		{ "====", TEST_KEY, "Invalid material data." },         // nothing decoded
		{ cipher, "another key", "EVP_DecryptFinal_ex failed." },
	};
	for(const auto& c : cases)
	{
		const std::string error = errorOf(c.text, c.key);
		EXPECT_EQ(c.message, error) << c.text;
		EXPECT_EQ(std::string::npos, error.find("recipe"));
		EXPECT_EQ(std::string::npos, error.find(TEST_KEY));
	}
}


TEST(MaterialDataDecryption, MalformedPrivateXMLIsNotQuoted)
{
	// The secret element is never closed, so the parser fails right beside the text that must not
	// be quoted.
	const std::string plain = decryptMaterialData(encrypt("<spectrum><secret>recipe 7</spectrum>", TEST_KEY, TEST_SALT), TEST_KEY, TEST_SALT);
	EXPECT_EQ("Error while parsing material private data.",
		TestUtils::messageOf<Veltra::Exception>([&] { parsePrivateDataXML(plain); }));

	// Well-formed data is read by the element readers with its content kept out of messages.
	std::unique_ptr<VeltraXMLDoc> doc = parsePrivateDataXML("<absorption_coefficient_spectrum><peak><peak_min>recipe</peak_min></peak></absorption_coefficient_spectrum>");
	SceneParser parser;
	// Has to be set before parsing, since it decides what the error messages may contain.
	parser.setConfidential(true);
	try
	{
		parser.parseVolumeParamFromSpectrumElement(doc->doc.document_element());
		// Reached only if the non-numeric peak_min is accepted, which would otherwise let the test
		// pass without checking a message.
		ADD_FAILURE();
	}
	catch(Veltra::SceneParserExcep& e)
	{
		EXPECT_EQ(std::string::npos, std::string(e.what()).find("recipe")) << e.what();
		// The marker shows that the message passed through the withholding path and did not merely
		// happen to omit the word.
		EXPECT_NE(std::string::npos, std::string(e.what()).find("(content withheld)")) << e.what();
	}
}
