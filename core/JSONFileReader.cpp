#include "core/JSONFileReader.h"

#include <cmath>
#include <stdexcept>

void JSONFileReader::fail(const std::string& where, const std::string& what) const
{
	throw std::runtime_error(path + ": " + where + ": " + what);
}

const JSONNode* JSONFileReader::member(const JSONNode& object, const char* name) const
{
	for(const JSONNameValuePair& pair : object.name_val_pairs)
		if(pair.name == name)
			return &node(pair.value_node_index);
	return nullptr;
}

double JSONFileReader::number(const JSONNode& value, const std::string& where) const
{
	if(value.type != JSONNode::Type_Number || !std::isfinite(value.value.double_v))
		fail(where, "a number is expected");
	return value.value.double_v;
}

std::vector<double> JSONFileReader::numbers(const JSONNode& value, size_t count, const std::string& where) const
{
	if(value.type != JSONNode::Type_Array || (count && value.child_indices.size() != count))
		fail(where, count ? "an array of " + std::to_string(count) + " numbers is expected" : "an array of numbers is expected");
	std::vector<double> out;
	for(uint32_t i : value.child_indices)
		out.push_back(number(node(i), where));
	return out;
}
