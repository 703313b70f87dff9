// whole_name in a comment is hashed too
float whole_name(float x) { return x * 1.5e3f; }
float split_float__int_(float a, int b);
int not_whole_name = 1, whole_names = 2, x2whole_name = 3, split_ = 4;
