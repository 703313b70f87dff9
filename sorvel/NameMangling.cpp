#include "sorvel/NameMangling.h"

#include "sorvel/BaseException.h"
#include "sorvel/FunctionDefinition.h"
#include "sorvel/FunctionExpression.h"
#include "sorvel/LangParser.h"
#include "sorvel/LetNodes.h"
#include "sorvel/Lexer.h"
#include "sorvel/NamedConstant.h"
#include "sorvel/SourceBuffer.h"
#include "sorvel/Type.h"
#include "sorvel/Variable.h"
#include "core/Exception.h"
#include "core/FileUtils.h"
#include "core/StoredCodeConstants.h"
#include "core/StringUtils.h"
#include <xxhash.h>
#include <map>
#include <vector>

using namespace Sorvel;

// Language built-ins, operator functions, the renderer's external functions and the
// structures of the GPU material interface: code written at run time calls these by
// their plain names.
static const char* const reserved_name_list[] = {
	"main", "testExternalFunc", "op_lt", "op_gt", "op_eq", "op_neq", "op_lte", "op_gte", "op_add", "op_mul", "op_div", "op_sub", "op_unary_minus",
	"floor", "ceil", "sqrt", "sin", "asin", "cos", "acos", "tan", "atan", "atan2", "exp", "log", "abs", "truncateToInt", "sign", "toFloat",
	"toDouble", "toInt", "length", "map", "inBounds", "pow", "shuffle", "min", "max", "dot", "dot1", "dot2", "dot3", "dot4", "makeVArray",
	"iterate", "fold", "update", "elem", "v", "sample2DTextureVec3", "noise", "noise4Valued", "fbm", "fbm4Valued", "gridNoise", "meanCurvature",
	"voronoi", "voronoi3d", "posOS", "normalOS", "mod", "print", "isFinite", "worldTime", "sunDir", "camPos", "camForwardsDir", "camRightDir",
	"camUpDir", "vec2", "vec3", "vec4", "mat2x2", "mat3x3", "mat4x4", "FullHitInfo", "BasicMaterialData", "SpectralVector", "Colour3",
	"ScatterArgs", "ScatterResults", "EvaluateBSDFArgs", "EvalBSDFResults", "EvalEmissionResults", "field_0", "field_1", "field_2", "field_3"
};

// The OpenCL C names of the stored GPU support functions: Sorvel name, '_', argument-type
// text.
static const char* const opencl_support_names[] = {
	"sampleTexForUV_int__vec2__FullHitInfo_",
	"evalTexDerivsForST_int__vec2__FullHitInfo_",
	"getTexCoords_int__FullHitInfo_",
	"getWorldToObMatrix_FullHitInfo_",
	"getObToWorldMatrixRows_FullHitInfo_",
	"getSample_int__int__int____global_array_uint__28__",
	"getSamplePair_int__int__int____global_array_uint__28__",
	"spectralReflectanceForSorvel_Colour3__float_",
	"evalG_float__float_",
	"evalAvSpecAlbedo_float__float_",
	"evalFabricAvSpecAlbedo_float_",
	"evalSpecularAlbedo_float__float__float_",
	"evalFabricSpecularAlbedo_float__float_",
	"sampleVisMicrofacetNormal_float__vec4__vec4__vec2__float_",
	"conductorFresnelReflectance_BasicMaterialData__int__float__float_",
	"evalBasicScalarMatParameter_FullHitInfo__BasicMaterialData__int_",
	"evalBasicScalarMatParameterConstOnly_FullHitInfo__BasicMaterialData__int_",
	"evalBasicSpectrumMatParameter_FullHitInfo__vec4__vec4__float__BasicMaterialData__int_",
	"evalBasicSpectrumMatParameterConstOnly_FullHitInfo__vec4__vec4__float__BasicMaterialData__int_",
	"evalRGBBasicSpectrumMatParameter_FullHitInfo__vec4__vec4__BasicMaterialData__int_",
	"evalRGBBasicSpectrumMatParameterConstOnly_FullHitInfo__vec4__vec4__BasicMaterialData__int_",
	"evalBasicDisplaceMatParameter_FullHitInfo__BasicMaterialData__int_",
	"evalBasicDisplaceMatParameterConstOnly_FullHitInfo__BasicMaterialData__int_",
	"evalBasicPartialDerivs_FullHitInfo__BasicMaterialData__int_",
	"evalBasicIntData_BasicMaterialData__int_",
	"evalBasicBoolData_BasicMaterialData__int_",
	"evalBasicFloatData_BasicMaterialData__int_",
	"evalBasicNormalMappedNormal_FullHitInfo__vec4__BasicMaterialData__int_",
	"getMatSceneNodeUID_BasicMaterialData__int_"
};

NameMangling::NameMangling()
:	enabled(true), keep_e_digit_names(1)
{
	addReservedNames();
}

void NameMangling::addReservedNames()
{
	for(const char* name : reserved_name_list)
		reserved_names.insert(name);
}

std::string NameMangling::mangledFunctionName(const std::string& name)
{
	const uint64_t hash = XXH64(name.data(), name.size(), StoredCodeConstants::name_hash_seed);
	std::string s(33, 'l');
	for(int k = 1; k <= 32; ++k)
		s[k] = ((hash >> (k - 1)) & 1) ? 'l' : '1';
	return s;
}

static bool isEDigitName(const std::string& name)
{
	if(name.size() < 2 || name[0] != 'e')
		return false;
	for(size_t i = 1; i < name.size(); ++i)
		if(name[i] < '0' || name[i] > '9')
			return false;
	return true;
}

std::string NameMangling::mapName(const std::string& name) const
{
	if(!enabled)
		return name;
	if(reserved_names.count(name))
		return name;
	if(keep_e_digit_names == 1 && isEDigitName(name))
		return name;
	if(name.size() < 5)
		return mangledFunctionName(name);
	if(StringUtils::startsWith(name, "tuple"))
		return name;
	return mangledFunctionName(name);
}

void RenamerVisitor::visit(ASTNode& node, TraversalContext& context)
{
	switch(node.node_type_id)
	{
	case ASTNode::FunctionDefinitionType:
	{
		FunctionDefinition& def = static_cast<FunctionDefinition&>(node);
		def.sig.name = mangling->mapName(def.sig.name);
		for(FunctionArg& arg : def.args)
			arg.name = mangling->mapName(arg.name);
		break;
	}
	case ASTNode::FunctionExpressionType:
	{
		FunctionExpression& call = static_cast<FunctionExpression&>(node);
		if(!call.static_function_name.empty())
			call.static_function_name = mangling->mapName(call.static_function_name);
		break;
	}
	case ASTNode::VariableASTNodeType:
	{
		Variable& var = static_cast<Variable&>(node);
		var.name = mangling->mapName(var.name);
		break;
	}
	case ASTNode::LetType:
		for(LetVar& var : static_cast<LetASTNode&>(node).vars)
			var.name = mangling->mapName(var.name);
		break;
	case ASTNode::NamedConstantType:
	{
		NamedConstant& constant = static_cast<NamedConstant&>(node);
		constant.name = mangling->mapName(constant.name);
		break;
	}
	default:
		break;
	}
}

std::string NameMangling::mangleFunctionNames(const std::string& source) const
{
	try
	{
		SourceBufferRef buffer = new SourceBuffer("source", source);
		std::vector<TokenBaseRef> tokens;
		Lexer::tokenise(buffer, tokens);

		LangParser parser(/*floating_point_literals_default_to_double=*/false, /*real_is_double=*/false);
		std::map<std::string, StructureTypeRef> structure_types;
		std::vector<StructureTypeRef> new_structure_types;
		int order_num = 0;
		BufferRootRef root = parser.parseSourceBuffer(tokens, buffer, /*check_structures_exist=*/false, structure_types, new_structure_types, order_num);

		TraversalContext context(nullptr, TraversalOp_CustomVisitor);
		context.visitor = new RenamerVisitor(this);
		for(const ASTNodeRef& def : root->top_level_defs)
		{
			std::vector<ASTNode*> stack;
			def->traverse(context, stack);
		}

		std::vector<StructureType*> structures;
		for(const StructureTypeRef& t : new_structure_types)
			if(t->type_id == Type::StructureTypeType)
			{
				StructureType* s = t.getPointer();
				s->name = mapName(s->name);
				for(std::string& field : s->component_names)
					field = mapName(field);
				structures.push_back(s);
			}

		std::string out;
		for(const StructureType* s : structures)
			out += s->definitionString() + "\n";
		for(const ASTNodeRef& def : root->top_level_defs)
		{
			// The constructors and field accessors generated for structures have no body;
			// the structure definitions above stand for them.
			if(def->node_type_id == ASTNode::FunctionDefinitionType && static_cast<const FunctionDefinition*>(def.getPointer())->body.isNull())
				continue;
			out += def->toSourceString(0) + "\n\n";
		}
		return out;
	}
	catch(BaseException& e)
	{
		throw Veltra::Exception(e.messageWithPosition());
	}
}

std::string NameMangling::fixUpOpenCLFunctionNames(const std::string& text)
{
	std::string s = text;
	for(const char* name_cstr : opencl_support_names)
	{
		const std::string name = name_cstr;
		const size_t underscore = name.find('_');
		const std::string func_name = name.substr(0, underscore);
		const std::string type_text = underscore == std::string::npos ? std::string() : name.substr(underscore + 1);
		s = StringUtils::replaceAll(s, mangledFunctionName(name), mangledFunctionName(func_name) + "_" + type_text);
	}
	return s;
}

std::string NameMangling::storedFileName(const std::string& name)
{
	const uint64_t hash = XXH64(name.data(), name.size(), (uint64_t)StoredCodeConstants::file_name_hash_seed);
	return StringUtils::toHexString(hash);
}

std::string NameMangling::loadStoredShaderCode(const std::string& base_dir, const std::string& name)
{
	return readStoredFile(base_dir + "/data/obs/" + storedFileName(name));
}

std::string NameMangling::readStoredFile(const std::string& path)
{
	std::string bytes;
	try
	{
		FileUtils::readEntireFileToString(path, bytes);
	}
	catch(FileUtils::FileUtilsExcep& e)
	{
		throw Veltra::Exception(e.what());
	}
	return decodeStoredBytes(path, bytes);
}


std::string NameMangling::decodeStoredBytes(const std::string& path, const std::string& bytes)
{
	if(bytes.size() % 4 != 0)
		throw Veltra::Exception("invalid file length for file '" + path + "'");
	if(bytes.size() / 4 > UINT32_MAX)
		throw Veltra::Exception("String decode error");

	// The words are little-endian whatever the machine.
	const size_t num_words = bytes.size() / 4;
	std::vector<uint32_t> words(num_words);
	for(size_t i = 0; i < num_words; ++i)
	{
		const unsigned char* b = (const unsigned char*)bytes.data() + 4 * i;
		words[i] = (uint32_t)b[0] | ((uint32_t)b[1] << 8) | ((uint32_t)b[2] << 16) | ((uint32_t)b[3] << 24);
	}
	std::string text;
	StringUtils::decodeScrambledString(words.data(), (uint32_t)num_words, text);
	return text;
}
