/*
 * Implements a use of a name in the syntax tree: it finds what the name refers to, then answers
 * type, constness and value through that target. Binding searches the enclosing functions and let
 * blocks from the inside out, then the linker's functions and named constants. A use inside a
 * lambda of something outside it is recorded as a capture on both sides, and exec later reads it
 * from the closure's captured values. Binding must come before type checking and execution, and
 * after a clone the pass for copied references moves the bindings to the copied targets.
 */
#include "sorvel/Variable.h"

#include "sorvel/BaseException.h"
#include "sorvel/ConstantFolding.h"
#include "sorvel/Interpreter.h"
#include "sorvel/FunctionDefinition.h"
#include "sorvel/LetNodes.h"
#include "sorvel/Linker.h"
#include "sorvel/NamedConstant.h"
#include "sorvel/TraversalContext.h"
#include "core/StringUtils.h"
#include <ostream>

namespace Sorvel
{

// Starts without a target. The indices of -1 fail the range checks in type() and exec() until
// bind() sets them.
Variable::Variable(const std::string& name_, const SrcLocation& loc)
:	ASTNode(VariableASTNodeType, loc),
	name(name_),
	binding_type(Unbound),
	bound_function(nullptr),
	bound_let_node(nullptr),
	bound_named_constant(nullptr),
	arg_index(-1),
	let_var_index(-1)
{}

// The functions hold plain pointers to this variable in free_variables, so it has to remove
// itself. Every function in capturing_functions must therefore still exist at this point.
Variable::~Variable()
{
	for(FunctionDefinition* f : capturing_functions)
		f->free_variables.erase(this);
}

// Asks the target anew on each call instead of storing a type. A null result means unbound, a
// missing target or an argument index out of range, so callers must check for it.
TypeRef Variable::type() const
{
	switch(binding_type)
	{
	case LetVariable:
		return bound_let_node ? bound_let_node->varType(let_var_index) : TypeRef();
	case ArgumentVariable:
		if(bound_function && arg_index >= 0 && arg_index < (int)bound_function->args.size())
			return bound_function->args[arg_index].type;
		return TypeRef();
	case GlobalFunctionVariable:
		return bound_function ? bound_function->type() : TypeRef();
	case NamedConstantVariable:
		return bound_named_constant ? bound_named_constant->type() : TypeRef();
	default:
		return TypeRef();
	}
}

// Arguments and global functions count as not constant, as does an unbound variable.
bool Variable::isConstant() const
{
	if(binding_type == LetVariable && bound_let_node)
		return bound_let_node->isConstant();
	if(binding_type == NamedConstantVariable && bound_named_constant)
		return bound_named_constant->isConstant();
	return false;
}

namespace
{

// What the search of the enclosing scopes found.
struct VariableBindingResult
{
	// Unbound means nothing was found; callers test this field and not the pointers.
	int binding_type = Variable::Unbound;
	FunctionDefinition* function = nullptr;
	LetASTNode* let_node = nullptr;
	std::vector<FunctionDefinition*> enclosing_lambdas;
	int arg_index = -1;
	int let_var_index = -1;
};

// Searches the ancestors of variable from stack[index] outwards for an argument or let
// named name. A function crossed on the way out captures the variable.
VariableBindingResult findVariableBinding(const std::vector<ASTNode*>& stack, int index, const std::string& name, Variable& variable)
{
	// Walks from the innermost node outwards, so the nearest scope wins and inner names hide outer
	// ones.
	for(int i = index; i >= 0; --i)
	{
		ASTNode* node = stack[i];
		if(node->node_type_id == ASTNode::FunctionDefinitionType)
		{
			FunctionDefinition* def = static_cast<FunctionDefinition*>(node);
			for(size_t k = 0; k < def->args.size(); ++k)
				if(def->args[k].name == name)
				{
					VariableBindingResult result;
					result.binding_type = Variable::ArgumentVariable;
					result.function = def;
					result.arg_index = (int)k;
					return result;
				}
			// The outermost node has no scope around it, so the search ends with nothing found.
			if(i == 0)
				return VariableBindingResult();

			// Recursing, instead of letting the loop continue, gives this function a chance to
			// record the capture once the outer result is known. For x declared in F and used in
			// lambda B inside lambda A, A is added first and B second, giving {A, B}.
			VariableBindingResult result = findVariableBinding(stack, i - 1, name, variable);
			if(result.binding_type != Variable::Unbound)
			{
				// Both directions are stored: the function learns what it captures, and the
				// variable's destructor knows which sets to leave.
				def->free_variables.insert(&variable);
				variable.capturing_functions.insert(def);
				result.enclosing_lambdas.push_back(def); // deeper levels came first: outermost first
			}
			// Returned even when unbound, because the recursion has already covered the remaining
			// ancestors.
			return result;
		}
		else if(node->node_type_id == ASTNode::LetBlockType)
		{
			const LetBlock* block = static_cast<const LetBlock*>(node);
			// The next node on the path tells where the search came from: one of the block's lets,
			// or the block's body, in which case every let is visible.
			const ASTNode* above = (i + 1 < (int)stack.size()) ? stack[i + 1] : nullptr;
			for(const LetASTNodeRef& let : block->lets)
			{
				if(let.getPointer() == above)
				{
					// Inside this let's own value: later lets are not visible, and its own
					// names are an error.
					for(const LetVar& v : let->vars)
						if(v.name == name)
							throw ExceptionWithPosition("Variable '" + name + "' is in a let expression with the same name", variable.srcLocation());
					// Ends the scan of this block only. With "a = x" followed by "x = 1", the x in
					// a's value skips the later let and is looked up in the outer scopes.
					break;
				}
				// One let can declare several names; the position m later selects the matching
				// element of its tuple value.
				for(size_t m = 0; m < let->vars.size(); ++m)
					if(let->vars[m].name == name)
					{
						VariableBindingResult result;
						result.binding_type = Variable::LetVariable;
						result.let_node = let.getPointer();
						result.let_var_index = (int)m;
						return result;
					}
			}
		}
	}
	return VariableBindingResult();
}

} // namespace

// Local scopes come before global functions, and those before named constants. Failing all three
// is an error at this variable's position.
void Variable::bind(TraversalContext& context, std::vector<ASTNode*>& stack)
{
	// An existing binding is kept, so a repeated pass does nothing here unless the variable was
	// unbound first.
	if(binding_type != Unbound)
		return;

	VariableBindingResult result;
	try
	{
		result = findVariableBinding(stack, (int)stack.size() - 1, name, *this);
	}
	catch(ExceptionWithPosition&)
	{
		// This error already carries a position and passes unchanged; the handler below adds this
		// variable's position to one that has none.
		throw;
	}
	catch(BaseException& e)
	{
		throw ExceptionWithPosition(e.what(), srcLocation());
	}
	if(result.binding_type != Unbound)
	{
		binding_type = result.binding_type;
		arg_index = result.arg_index;
		let_var_index = result.let_var_index;
		bound_function = result.function;
		bound_let_node = result.let_node;
		enclosing_lambdas = result.enclosing_lambdas;
		return;
	}

	// Without a linker just the local scopes count, and a name not found there goes straight to
	// the error at the end.
	const Linker* linker = context.linker;
	if(linker)
	{
		const auto named = linker->name_to_functions_map.find(name);
		if(named != linker->name_to_functions_map.end() && !named->second.empty())
		{
			// Several functions with the name are an error at once, even when a named constant of
			// that name exists.
			if(named->second.size() > 1)
				throw ExceptionWithPosition("Ambiguous binding for variable '" + name + "': multiple functions with name.", srcLocation());

			FunctionDefinition* def = named->second[0].getPointer();
			// Inside a named constant a function is visible only if it has a lower order number:
			// constant 5 can use function 4 but not function 6. A function that fails these tests
			// does not end the search; the constants are tried next.
			const bool before_constant = !context.current_named_constant || def->order_num < context.current_named_constant->order_num;
			if(before_constant && isBeforeEnclosingFunctions(context.function_stack, def->order_num) && !def->isGenericFunction())
			{
				binding_type = GlobalFunctionVariable;
				bound_function = def;
				// Tells other code that the function is used as a value here and not just called
				// by name.
				def->referenced_as_value = true;
				return;
			}
		}

		const auto constant = linker->named_constant_map.find(name);
		if(constant != linker->named_constant_map.end())
		{
			NamedConstant* c = constant->second.getPointer();
			// Using >= also rules out the constant itself, so a constant cannot be defined in
			// terms of its own value.
			const bool after_current = context.current_named_constant && c->order_num >= context.current_named_constant->order_num;
			if(!after_current && isBeforeEnclosingFunctions(context.function_stack, c->order_num))
			{
				binding_type = NamedConstantVariable;
				bound_named_constant = c;
				return;
			}
		}
	}
	throw ExceptionWithPosition("No such function, function argument, named constant or let definition '" + name + "'.", srcLocation());
}

// Moves a binding to the copy of its target, when the target was copied.
template <class T>
static void remapBinding(const CloneMap& copy_map, T*& target)
{
	// The pointer is passed by reference and changed in place. A target missing from the map lies
	// outside the copied subtree and stays as it is.
	const auto it = copy_map.find(target);
	if(it != copy_map.end())
		target = static_cast<T*>(it->second.getPointer());
}

// Does this node's part of each tree pass. Passes not listed leave the variable untouched.
void Variable::traverse(TraversalContext& context, std::vector<ASTNode*>& stack)
{
	switch(context.op)
	{
	case TraversalOp_Bind:
		bind(context, stack);
		break;
	case TraversalOp_TypeCheck:
		// Catches a variable that was unbound again and not bound since, before type() can hand
		// out a null type.
		if(binding_type == Unbound)
			throw ExceptionWithPosition("No such function, function argument, named constant or let definition '" + name + "'.", srcLocation());
		break;
	case TraversalOp_ConstantFolding:
		// Works on the expression of the bound let or constant, so a use is foldable when its
		// definition is. For other bindings the flag keeps its value.
		if(binding_type == LetVariable && bound_let_node)
			foldable = foldInPlace(bound_let_node->expr, context, stack);
		else if(binding_type == NamedConstantVariable && bound_named_constant)
			foldable = foldInPlace(bound_named_constant->value_expr, context, stack);
		break;
	case TraversalOp_CustomVisitor:
		context.visit(*this);
		break;
	case TraversalOp_UpdateCopiedReferences:
		if(binding_type == LetVariable && bound_let_node)
			remapBinding(context.copy_map, bound_let_node);
		else if(binding_type == ArgumentVariable && bound_function)
			remapBinding(context.copy_map, bound_function);
		// Functions crossed inside the copied subtree are copies too; they capture this
		// copy, so that no pointer of the copy leads back into the original tree.
		for(FunctionDefinition*& lambda : enclosing_lambdas)
		{
			// Remembered to detect whether the lambda was copied; only then does this variable
			// register with it, in both directions as in the binding search.
			FunctionDefinition* original = lambda;
			remapBinding(context.copy_map, lambda);
			if(lambda != original)
			{
				lambda->free_variables.insert(this);
				capturing_functions.insert(lambda);
			}
		}
		break;
	case TraversalOp_DeadFunctionElimination:
	{
		ASTNode* target = nullptr;
		if(binding_type == GlobalFunctionVariable)
			target = bound_function;
		else if(binding_type == NamedConstantVariable)
			target = bound_named_constant;
		if(target)
		{
			context.reachable.insert(target);
			// Targets already processed are not queued again, so functions that refer to each
			// other do not keep the worklist going forever.
			if(context.processed.count(target) == 0)
				context.worklist.push_back(target);
		}
		break;
	}
	case TraversalOp_SubstituteArgs:
		substituteArgument(context, stack);
		break;
	case TraversalOp_MarkUsedLets:
		if(binding_type == LetVariable && bound_let_node)
		{
			// Same scheme as above, but for lets: a use marks its let as needed and queues it, so
			// that its own expression can be followed.
			context.reachable.insert(bound_let_node);
			if(context.processed.count(bound_let_node) == 0)
				context.worklist.push_back(bound_let_node);
		}
		break;
	case TraversalOp_CountArgumentRefs:
		if(binding_type == ArgumentVariable && bound_function && arg_index >= 0 && arg_index < (int)bound_function->args.size())
			bound_function->args[arg_index].ref_count++;
		break;
	case TraversalOp_CollectNames:
		if(context.name_set)
			context.name_set->insert(name);
		break;
	case TraversalOp_UnbindVariables:
		// Bindings to local scopes are dropped so that bind() can search again in a changed tree.
		// Global bindings do not depend on the position in the tree and stay. The lambda list must
		// go too, since exec() takes a non-empty one as a capture.
		if(binding_type != GlobalFunctionVariable && binding_type != NamedConstantVariable)
		{
			binding_type = Unbound;
			enclosing_lambdas.clear();
		}
		break;
	default:
		break;
	}
}

// Inlining: a use of a parameter of the inlined function becomes a copy of the call's
// argument; a use of a renamed let takes the let's new name.
void Variable::substituteArgument(TraversalContext& context, std::vector<ASTNode*>& stack)
{
	// Comparing bound_function leaves the parameters of other functions alone, such as those of a
	// lambda inside the inlined body.
	if(binding_type == ArgumentVariable && bound_function && bound_function == context.inlined_function &&
		arg_index >= 0 && arg_index < (int)context.inline_args.size())
	{
		// Each use gets its own copy: a parameter used twice yields two separate subtrees, so no
		// node ends up with two parents.
		const ASTNodeRef copy = cloneAndRemap(*context.inline_args[arg_index]);
		const Reference<Variable> self(this); // the parent's reference goes away below
		context.replaced_nodes.push_back(ASTNodeRef(this));
		context.changed = true;
		if(!stack.empty() && stack.back() == this)
		{
			// This variable is the whole inlined body.
			if(stack.size() >= 2)
				stack[stack.size() - 2]->updateChild(this, copy);
			// The stack must name the new node, because its last entry still points to the
			// variable just replaced.
			stack.back() = copy.getPointer();
		}
		else if(!stack.empty())
			stack.back()->updateChild(this, copy);
		return;
	}

	if(binding_type == LetVariable && bound_let_node)
	{
		// The key pairs the let with the variable's position, so the names of one let can be
		// renamed independently.
		const auto it = context.let_rename_map.find(std::make_pair((const ASTNode*)bound_let_node, let_var_index));
		if(it != context.let_rename_map.end())
			name = it->second;
	}
}

// Runs the let node for each use. A let with one name yields the whole value, even if that is a
// tuple; with names a and b and the value (1, 2), index 1 yields 2.
ValueRef letVariableValue(LetASTNode& let_node, int let_var_index, InterpreterState& state)
{
	const ValueRef v = let_node.exec(state);
	if(let_node.vars.size() == 1)
		return v;
	// Points into v without owning it, so v has to stay alive until the element is returned.
	const TupleValue* tuple = checkedCast<TupleValue>(v);
	if(let_var_index < 0 || let_var_index >= (int)tuple->elements.size())
		throw BaseException("Type error.");
	return tuple->elements[let_var_index];
}

// The last entry of func_args_start is where the running call's arguments begin. With a start of
// 3, argument 1 is slot 4, so the stack must hold at least five values. A negative index is
// refused before the cast, which would turn it into a huge number.
ValueRef argumentValue(const InterpreterState& state, int arg_index, const ASTNode& at)
{
	if(state.func_args_start.empty() || arg_index < 0 || state.func_args_start.back() + (size_t)arg_index >= state.argument_stack.size())
		throw ExceptionWithPosition("out of bounds", at.srcLocation());
	return state.argument_stack[state.func_args_start.back() + (size_t)arg_index];
}

ValueRef Variable::exec(InterpreterState& state)
{
	// Has to come before the switch: a captured argument still has the binding type
	// ArgumentVariable, but its index belongs to the outer function and would read a wrong slot of
	// the running call.
	if(!enclosing_lambdas.empty())
	{
		// Captured: the running closure's captured values arrive as its last argument.
		if(state.argument_stack.empty())
			throw ExceptionWithPosition("out of bounds", srcLocation());
		const StructureValue* captured = checkedCast<StructureValue>(state.argument_stack.back());
		// The last lambda in the list is the innermost one, whose closure is running, so the index
		// is looked up there.
		const int index = enclosing_lambdas.back()->getCapturedVariableIndex(this);
		if(index < 0 || index >= (int)captured->fields.size())
			throw ExceptionWithPosition("out of bounds", srcLocation());
		return captured->fields[index];
	}

	switch(binding_type)
	{
	case ArgumentVariable:
		return argumentValue(state, arg_index, *this);
	case LetVariable:
		return letVariableValue(*bound_let_node, let_var_index, state);
	case GlobalFunctionVariable:
		// A global function captures nothing, so it gets an empty structure and not a null one.
		return new FunctionValue(bound_function, new StructureValue(std::vector<ValueRef>()));
	case NamedConstantVariable:
		return bound_named_constant->exec(state);
	default:
		throw ExceptionWithPosition("No such function, function argument, named constant or let definition '" + name + "'.", srcLocation());
	}
}

// True only for two uses of the same argument or the same let variable. Uses of a global function
// or named constant give false even when the target is the same, so false does not prove that they
// differ.
bool isSameVariable(const ASTNodeRef& a, const ASTNodeRef& b)
{
	if(a.isNull() || b.isNull() || a->node_type_id != ASTNode::VariableASTNodeType || b->node_type_id != ASTNode::VariableASTNodeType)
		return false;
	const Variable& va = *a.downcastToPtr<Variable>();
	const Variable& vb = *b.downcastToPtr<Variable>();
	if(va.binding_type != vb.binding_type)
		return false;
	if(va.binding_type == Variable::ArgumentVariable)
		return va.bound_function == vb.bound_function && va.arg_index == vb.arg_index;
	if(va.binding_type == Variable::LetVariable)
		return va.bound_let_node == vb.bound_let_node && va.let_var_index == vb.let_var_index;
	return false;
}

// The copy first points to the original's targets; the pass for copied references must run
// afterwards to move them. The capturing functions are not copied, since their sets do not contain
// the new variable yet.
ASTNodeRef Variable::clone(CloneMap& clone_map)
{
	Reference<Variable> copy = new Variable(name, location);
	copy->binding_type = binding_type;
	copy->bound_function = bound_function;
	copy->bound_let_node = bound_let_node;
	copy->bound_named_constant = bound_named_constant;
	copy->arg_index = arg_index;
	copy->let_var_index = let_var_index;
	copy->enclosing_lambdas = enclosing_lambdas;
	// Records the pair so that later passes can find the copy from the original.
	addToCloneMap(clone_map, this, copy);
	return copy;
}

static std::string hexAddress(const void* p)
{
	// Goes through uintptr_t, the integer type meant for pointers, before widening to 64 bits.
	return StringUtils::toHexString((uint64_t)(uintptr_t)p);
}

// Prints "free: true" for a captured variable. Addresses identify the targets, so the output
// differs between runs.
void Variable::print(int depth, std::ostream& s) const
{
	printMargin(depth, s);
	s << "Var '" << name << "' (" << hexAddress(this) << "), free: " << (enclosing_lambdas.empty() ? "false" : "true") << ", ";
	switch(binding_type)
	{
	case LetVariable:
		s << "bound to let node: " << hexAddress(bound_let_node) << ", let_var_index=" << let_var_index << "\n";
		break;
	case ArgumentVariable:
		// A missing function prints an empty name instead of being dereferenced.
		s << "bound to arg, function: " << hexAddress(bound_function) << " (" << (bound_function ? bound_function->sig.name : std::string()) << "), index=" << arg_index << "\n";
		break;
	case GlobalFunctionVariable:
		s << "bound to global function: " << hexAddress(bound_function) << " (" << (bound_function ? bound_function->sig.name : std::string()) << ")" << "\n";
		break;
	case NamedConstantVariable:
		s << "bound to named constant: " << hexAddress(bound_named_constant) << "\n";
		break;
	default:
		s << "unbound\n";
	}
}

} // namespace Sorvel
