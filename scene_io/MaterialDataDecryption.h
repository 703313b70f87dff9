#pragma once

#include <memory>
#include <string>

class VeltraXMLDoc;

// Encrypted material data ("private_data" of materials and media): base64 text of AES-256-CBC
// ciphertext. The plain text must never reach a log, a message or a file.

// The plain text of the data, decrypted with the configured material-data key and salt.
// Throws Veltra::Exception "Invalid material data." for empty or malformed text; the
// decryption's own errors ("Invalid key size", "EVP_DecryptFinal_ex failed.", ...) pass through.
std::string decryptMaterialData(const std::string& encrypted_text);

// The same with an explicit key text and 8-byte salt.
std::string decryptMaterialData(const std::string& encrypted_text, const std::string& key_text, const std::string& salt);

// Parses decrypted XML. Any failure is Veltra::Exception "Error while parsing material private
// data.", which quotes nothing of the text.
std::unique_ptr<VeltraXMLDoc> parsePrivateDataXML(const std::string& plain_text);

// Overwrites the bytes of the string before it is released.
void cleanseString(std::string& s);
