// OpenGL types, calling convention and the enumerants this program and its host tier use.
// Written from the published values; no system GL header is included anywhere, so the
// binding's entry-point macros (OpenGL12.h) never collide with a declared function.
#pragma once

#include <cstddef>
#include <cstdint>

#ifndef APIENTRY
#ifdef _WIN32
// On 32-bit Windows the callee removes the arguments from the stack, so a function pointer typed
// without this would unbalance it. The #ifndef keeps a definition made earlier by a system header.
#define APIENTRY __stdcall
#else
#define APIENTRY
#endif
#endif

using GLenum = unsigned int;
using GLboolean = unsigned char;
using GLbitfield = unsigned int;
using GLbyte = signed char;
using GLshort = short;
using GLint = int;
using GLsizei = int;
using GLubyte = unsigned char;
using GLushort = unsigned short;
using GLuint = unsigned int;
using GLfloat = float;
using GLclampf = float;
using GLdouble = double;
using GLclampd = double;
using GLchar = char;
using GLvoid = void;
using GLintptr = std::ptrdiff_t;
using GLsizeiptr = std::ptrdiff_t;

// Core 1.1
constexpr GLboolean GL_FALSE = 0;
constexpr GLboolean GL_TRUE = 1;
// GL_NO_ERROR, GL_ZERO, GL_NONE and GL_POINTS share the value 0, so no two of them can be labels
// in the same switch.
constexpr GLenum GL_NO_ERROR = 0;
constexpr GLenum GL_ZERO = 0;
constexpr GLenum GL_NONE = 0;
constexpr GLenum GL_INVALID_ENUM = 0x0500;
constexpr GLenum GL_INVALID_VALUE = 0x0501;
constexpr GLenum GL_INVALID_OPERATION = 0x0502;
constexpr GLenum GL_OUT_OF_MEMORY = 0x0505;

// Separate bits meant to be combined with |: clearing colour and depth together passes 0x4100.
constexpr GLbitfield GL_DEPTH_BUFFER_BIT = 0x00000100;
constexpr GLbitfield GL_COLOR_BUFFER_BIT = 0x00004000;

// glBegin's modes: GL 1.1's ten, then the adjacency modes of 3.2 (and of the geometry-shader
// extensions) and tessellation's patches.
constexpr GLenum GL_POINTS = 0x0000;
// The modes run without a gap from 0 to 0x000E, so mode <= GL_PATCHES accepts exactly these
// fifteen.
constexpr GLenum GL_LINES = 0x0001;
constexpr GLenum GL_LINE_LOOP = 0x0002;
constexpr GLenum GL_LINE_STRIP = 0x0003;
constexpr GLenum GL_TRIANGLES = 0x0004;
constexpr GLenum GL_TRIANGLE_STRIP = 0x0005;
constexpr GLenum GL_TRIANGLE_FAN = 0x0006;
constexpr GLenum GL_QUADS = 0x0007;
constexpr GLenum GL_QUAD_STRIP = 0x0008;
constexpr GLenum GL_POLYGON = 0x0009;
constexpr GLenum GL_LINES_ADJACENCY = 0x000A;
constexpr GLenum GL_LINE_STRIP_ADJACENCY = 0x000B;
constexpr GLenum GL_TRIANGLES_ADJACENCY = 0x000C;
constexpr GLenum GL_TRIANGLE_STRIP_ADJACENCY = 0x000D;
constexpr GLenum GL_PATCHES = 0x000E;

constexpr GLenum GL_LESS = 0x0201;

constexpr GLenum GL_LIST_MODE = 0x0B30;
constexpr GLenum GL_MAX_LIST_NESTING = 0x0B31;
constexpr GLenum GL_LIST_BASE = 0x0B32;
constexpr GLenum GL_LIST_INDEX = 0x0B33;
constexpr GLenum GL_FOG = 0x0B60;
constexpr GLenum GL_MAX_ATTRIB_STACK_DEPTH = 0x0D35;
constexpr GLbitfield GL_FOG_BIT = 0x00000080;
constexpr GLbitfield GL_ENABLE_BIT = 0x00002000;
constexpr GLbitfield GL_TEXTURE_BIT = 0x00040000;
constexpr GLenum GL_FOG_DENSITY = 0x0B62;
constexpr GLenum GL_FOG_START = 0x0B63;
constexpr GLenum GL_FOG_END = 0x0B64;
constexpr GLenum GL_FOG_MODE = 0x0B65;
constexpr GLenum GL_FOG_COLOR = 0x0B66;
constexpr GLenum GL_LINEAR_FOG_MODE = 0x2601; // GL_LINEAR used as a fog mode
// The exponential modes use GL_FOG_DENSITY, the linear one GL_FOG_START and GL_FOG_END. Their
// values lie far from 0x2601, so a range check cannot cover all three modes.
constexpr GLenum GL_EXP = 0x0800;
constexpr GLenum GL_EXP2 = 0x0801;
constexpr GLenum GL_DEPTH_TEST = 0x0B71;
constexpr GLenum GL_PERSPECTIVE_CORRECTION_HINT = 0x0C50;
constexpr GLenum GL_UNPACK_ALIGNMENT = 0x0CF5;
constexpr GLenum GL_PACK_ALIGNMENT = 0x0D05;
constexpr GLenum GL_ALPHA_BITS = 0x0D55;
constexpr GLenum GL_TEXTURE_1D = 0x0DE0;
// Only the 1D and 2D targets are neighbours; 3D, rectangle and cube map have scattered values, so
// a table by target needs a switch and not a subtraction.
constexpr GLenum GL_TEXTURE_2D = 0x0DE1;

constexpr GLenum GL_NICEST = 0x1102;

constexpr GLenum GL_COMPILE = 0x1300;
constexpr GLenum GL_COMPILE_AND_EXECUTE = 0x1301;

// The types of glCallLists' names.
constexpr GLenum GL_BYTE = 0x1400;
constexpr GLenum GL_UNSIGNED_BYTE = 0x1401;
constexpr GLenum GL_SHORT = 0x1402;
constexpr GLenum GL_UNSIGNED_SHORT = 0x1403;
constexpr GLenum GL_INT = 0x1404;
constexpr GLenum GL_UNSIGNED_INT = 0x1405;
constexpr GLenum GL_FLOAT = 0x1406;
// These three types build each list name from unsigned bytes with the most significant first,
// whatever the machine's byte order: the bytes 1, 2 name list 1 * 256 + 2 = 258.
constexpr GLenum GL_2_BYTES = 0x1407;
constexpr GLenum GL_3_BYTES = 0x1408;
constexpr GLenum GL_4_BYTES = 0x1409;

constexpr GLenum GL_MODELVIEW = 0x1700;
constexpr GLenum GL_PROJECTION = 0x1701;

constexpr GLenum GL_BLUE = 0x1905;
// Besides being pixel formats, GL_BLUE, GL_ALPHA and GL_RGB select the component usage of a
// combiner input.
constexpr GLenum GL_ALPHA = 0x1906;
constexpr GLenum GL_RGB = 0x1907;
constexpr GLenum GL_RGBA = 0x1908;
// A sized internal format, asking for 8 bits per channel, where GL_RGBA leaves the precision to
// the driver.
constexpr GLenum GL_RGBA8 = 0x8058;

constexpr GLenum GL_FLAT = 0x1D00;
constexpr GLenum GL_SMOOTH = 0x1D01;

constexpr GLenum GL_RENDERER = 0x1F01;
constexpr GLenum GL_VERSION = 0x1F02;
constexpr GLenum GL_EXTENSIONS = 0x1F03;

constexpr GLenum GL_MODULATE = 0x2100;
constexpr GLenum GL_TEXTURE_ENV_MODE = 0x2200;
constexpr GLenum GL_TEXTURE_ENV = 0x2300;
// The rest of the texture environment: 1.1's modes, 1.3's combine (ARB_texture_env_combine,
// _dot3, _crossbar)
constexpr GLenum GL_TEXTURE_ENV_COLOR = 0x2201;
constexpr GLenum GL_DECAL = 0x2101;
constexpr GLenum GL_BLEND = 0x0BE2;
constexpr GLenum GL_ADD = 0x0104;
constexpr GLenum GL_REPLACE = 0x1E01;
constexpr GLenum GL_ALPHA_SCALE = 0x0D1C;
constexpr GLenum GL_LIGHTING = 0x0B50;
constexpr GLenum GL_TEXTURE = 0x1702;
constexpr GLenum GL_SRC_COLOR = 0x0300;
constexpr GLenum GL_ONE_MINUS_SRC_COLOR = 0x0301;
constexpr GLenum GL_SRC_ALPHA = 0x0302;
constexpr GLenum GL_ONE_MINUS_SRC_ALPHA = 0x0303;
constexpr GLenum GL_SUBTRACT = 0x84E7;
constexpr GLenum GL_COMBINE = 0x8570;
constexpr GLenum GL_COMBINE_RGB = 0x8571;
constexpr GLenum GL_COMBINE_ALPHA = 0x8572;
constexpr GLenum GL_RGB_SCALE = 0x8573;
constexpr GLenum GL_ADD_SIGNED = 0x8574;
constexpr GLenum GL_INTERPOLATE = 0x8575;
constexpr GLenum GL_CONSTANT = 0x8576;
constexpr GLenum GL_PRIMARY_COLOR = 0x8577;
constexpr GLenum GL_PREVIOUS = 0x8578;
constexpr GLenum GL_SOURCE0_RGB = 0x8580;
constexpr GLenum GL_SOURCE0_ALPHA = 0x8588;
constexpr GLenum GL_OPERAND0_RGB = 0x8590;
constexpr GLenum GL_OPERAND0_ALPHA = 0x8598;
constexpr GLenum GL_DOT3_RGB = 0x86AE;
constexpr GLenum GL_DOT3_RGBA = 0x86AF;
constexpr GLenum GL_NEAREST = 0x2600;
constexpr GLenum GL_LINEAR = 0x2601;
constexpr GLenum GL_TEXTURE_MAG_FILTER = 0x2800;
constexpr GLenum GL_TEXTURE_MIN_FILTER = 0x2801;
constexpr GLenum GL_TEXTURE_WRAP_S = 0x2802;
constexpr GLenum GL_TEXTURE_WRAP_T = 0x2803;

// 1.2
constexpr GLenum GL_TEXTURE_3D = 0x806F;
// Does not follow GL_TEXTURE_WRAP_T, so the three wrap parameters cannot be reached by adding to
// GL_TEXTURE_WRAP_S.
constexpr GLenum GL_TEXTURE_WRAP_R = 0x8072;
constexpr GLenum GL_CLAMP_TO_EDGE = 0x812F;

// 1.3 (GL_ARB_texture_cube_map): the cube map and its six faces, +X, -X, +Y, -Y, +Z, -Z
constexpr GLenum GL_TEXTURE_CUBE_MAP = 0x8513;
// The faces are consecutive, so face i is this value plus i, with even i positive and odd i
// negative: i = 3 gives 0x8518, the -Y face.
constexpr GLenum GL_TEXTURE_CUBE_MAP_POSITIVE_X = 0x8515;
constexpr GLenum GL_TEXTURE_CUBE_MAP_NEGATIVE_X = 0x8516;
constexpr GLenum GL_TEXTURE_CUBE_MAP_POSITIVE_Y = 0x8517;
constexpr GLenum GL_TEXTURE_CUBE_MAP_NEGATIVE_Y = 0x8518;
constexpr GLenum GL_TEXTURE_CUBE_MAP_POSITIVE_Z = 0x8519;
constexpr GLenum GL_TEXTURE_CUBE_MAP_NEGATIVE_Z = 0x851A;

// 1.4
constexpr GLenum GL_COLOR_SUM = 0x8458;

// GL_ARB_texture_rectangle (GL_NV_texture_rectangle and 3.1 use the same value)
constexpr GLenum GL_TEXTURE_RECTANGLE = 0x84F5;

// GL_ARB_multitexture
constexpr GLenum GL_TEXTURE0_ARB = 0x84C0;
// Units are consecutive from GL_TEXTURE0_ARB, so unit n is that value plus n, and subtracting it
// turns an enumerant back into an index.
constexpr GLenum GL_TEXTURE1_ARB = 0x84C1;
constexpr GLenum GL_TEXTURE2_ARB = 0x84C2;
constexpr GLenum GL_TEXTURE3_ARB = 0x84C3;
constexpr GLenum GL_TEXTURE4_ARB = 0x84C4;
// The query answers with an enumerant such as 0x84C1, not with the index 1.
constexpr GLenum GL_ACTIVE_TEXTURE_ARB = 0x84E0;
constexpr GLenum GL_MAX_TEXTURE_UNITS_ARB = 0x84E2;

// GL_NV_register_combiners
constexpr GLenum GL_REGISTER_COMBINERS_NV = 0x8522;
// A to D are inputs of the general combiners as well as the final one; E, F and G exist only in
// the final combiner.
constexpr GLenum GL_VARIABLE_A_NV = 0x8523;
constexpr GLenum GL_VARIABLE_B_NV = 0x8524;
constexpr GLenum GL_VARIABLE_C_NV = 0x8525;
constexpr GLenum GL_VARIABLE_D_NV = 0x8526;
constexpr GLenum GL_VARIABLE_E_NV = 0x8527;
constexpr GLenum GL_VARIABLE_F_NV = 0x8528;
constexpr GLenum GL_VARIABLE_G_NV = 0x8529;
constexpr GLenum GL_CONSTANT_COLOR0_NV = 0x852A;
constexpr GLenum GL_CONSTANT_COLOR1_NV = 0x852B;
constexpr GLenum GL_PRIMARY_COLOR_NV = 0x852C;
constexpr GLenum GL_SECONDARY_COLOR_NV = 0x852D;
constexpr GLenum GL_SPARE0_NV = 0x852E;
constexpr GLenum GL_SPARE1_NV = 0x852F;
// Valid only as an output: the result is thrown away instead of being written to a register.
constexpr GLenum GL_DISCARD_NV = 0x8530;
// This and GL_SPARE0_PLUS_SECONDARY_COLOR_NV are computed values rather than registers, and only
// the final combiner can read them.
constexpr GLenum GL_E_TIMES_F_NV = 0x8531;
constexpr GLenum GL_SPARE0_PLUS_SECONDARY_COLOR_NV = 0x8532;
// An enable: while it is off, all general stages share one pair of constant colours.
constexpr GLenum GL_PER_STAGE_CONSTANTS_NV = 0x8535; // GL_NV_register_combiners2
// First of eight consecutive input mappings. For an input of 0.75 they give, in order, 0.75, 0.25,
// 0.5, -0.5, 0.25, -0.25, 0.75 and -0.75.
constexpr GLenum GL_UNSIGNED_IDENTITY_NV = 0x8536;
constexpr GLenum GL_UNSIGNED_INVERT_NV = 0x8537;
constexpr GLenum GL_EXPAND_NORMAL_NV = 0x8538;
constexpr GLenum GL_EXPAND_NEGATE_NV = 0x8539;
constexpr GLenum GL_HALF_BIAS_NORMAL_NV = 0x853A;
constexpr GLenum GL_HALF_BIAS_NEGATE_NV = 0x853B;
constexpr GLenum GL_SIGNED_IDENTITY_NV = 0x853C;
constexpr GLenum GL_SIGNED_NEGATE_NV = 0x853D;
constexpr GLenum GL_SCALE_BY_TWO_NV = 0x853E;
constexpr GLenum GL_SCALE_BY_FOUR_NV = 0x853F;
constexpr GLenum GL_SCALE_BY_ONE_HALF_NV = 0x8540;
// The bias is added before the scale, so with GL_SCALE_BY_TWO_NV a value of 0.75 becomes (0.75 -
// 0.5) * 2 = 0.5.
constexpr GLenum GL_BIAS_BY_NEGATIVE_ONE_HALF_NV = 0x8541;
constexpr GLenum GL_COMBINER_INPUT_NV = 0x8542;
constexpr GLenum GL_COMBINER_MAPPING_NV = 0x8543;
constexpr GLenum GL_COMBINER_COMPONENT_USAGE_NV = 0x8544;
// With a dot product on, the AB or CD output holds one sum repeated in red, green and blue, and
// the stage's sum output has to be discarded.
constexpr GLenum GL_COMBINER_AB_DOT_PRODUCT_NV = 0x8545;
constexpr GLenum GL_COMBINER_CD_DOT_PRODUCT_NV = 0x8546;
// Replaces the sum AB + CD by a choice between the two, made by the alpha of spare 0: AB below
// 0.5, otherwise CD.
constexpr GLenum GL_COMBINER_MUX_SUM_NV = 0x8547;
constexpr GLenum GL_COMBINER_SCALE_NV = 0x8548;
constexpr GLenum GL_COMBINER_BIAS_NV = 0x8549;
constexpr GLenum GL_COMBINER_AB_OUTPUT_NV = 0x854A;
constexpr GLenum GL_COMBINER_CD_OUTPUT_NV = 0x854B;
constexpr GLenum GL_COMBINER_SUM_OUTPUT_NV = 0x854C;
// The maximum is the implementation's limit; GL_NUM_GENERAL_COMBINERS_NV is the number of stages
// currently in use, from 1 up to that limit.
constexpr GLenum GL_MAX_GENERAL_COMBINERS_NV = 0x854D;
constexpr GLenum GL_NUM_GENERAL_COMBINERS_NV = 0x854E;
constexpr GLenum GL_COLOR_SUM_CLAMP_NV = 0x854F;
constexpr GLenum GL_COMBINER0_NV = 0x8550;
constexpr GLenum GL_COMBINER1_NV = 0x8551;
constexpr GLenum GL_COMBINER2_NV = 0x8552;
constexpr GLenum GL_COMBINER3_NV = 0x8553;
// Stage enumerants are consecutive, so stage n is GL_COMBINER0_NV + n, and this one is 0x8550 + 7.
constexpr GLenum GL_COMBINER7_NV = 0x8557;

// GL_NV_texture_shader
constexpr GLenum GL_GEQUAL = 0x0206;
constexpr GLenum GL_RGBA_UNSIGNED_DOT_PRODUCT_MAPPING_NV = 0x86D9;
constexpr GLenum GL_SHADER_CONSISTENT_NV = 0x86DD;
constexpr GLenum GL_TEXTURE_SHADER_NV = 0x86DE;
constexpr GLenum GL_SHADER_OPERATION_NV = 0x86DF;
constexpr GLenum GL_CULL_MODES_NV = 0x86E0;
constexpr GLenum GL_OFFSET_TEXTURE_MATRIX_NV = 0x86E1;
constexpr GLenum GL_OFFSET_TEXTURE_SCALE_NV = 0x86E2;
constexpr GLenum GL_OFFSET_TEXTURE_BIAS_NV = 0x86E3;
constexpr GLenum GL_PREVIOUS_TEXTURE_INPUT_NV = 0x86E4;
constexpr GLenum GL_CONST_EYE_NV = 0x86E5;
constexpr GLenum GL_PASS_THROUGH_NV = 0x86E6;
constexpr GLenum GL_CULL_FRAGMENT_NV = 0x86E7;
constexpr GLenum GL_OFFSET_TEXTURE_2D_NV = 0x86E8;
constexpr GLenum GL_OFFSET_TEXTURE_2D_SCALE_NV = 0x86E2; // the scale's pname, as an operation
constexpr GLenum GL_OFFSET_TEXTURE_RECTANGLE_NV = 0x864C;
constexpr GLenum GL_OFFSET_TEXTURE_RECTANGLE_SCALE_NV = 0x864D;
constexpr GLenum GL_DEPENDENT_AR_TEXTURE_2D_NV = 0x86E9;
constexpr GLenum GL_DEPENDENT_GB_TEXTURE_2D_NV = 0x86EA;
constexpr GLenum GL_DOT_PRODUCT_NV = 0x86EC;
constexpr GLenum GL_DOT_PRODUCT_DEPTH_REPLACE_NV = 0x86ED;
constexpr GLenum GL_DOT_PRODUCT_TEXTURE_2D_NV = 0x86EE;
constexpr GLenum GL_DOT_PRODUCT_TEXTURE_RECTANGLE_NV = 0x864E;
constexpr GLenum GL_DOT_PRODUCT_TEXTURE_CUBE_MAP_NV = 0x86F0;
constexpr GLenum GL_DOT_PRODUCT_DIFFUSE_CUBE_MAP_NV = 0x86F1;
constexpr GLenum GL_DOT_PRODUCT_REFLECT_CUBE_MAP_NV = 0x86F2;
constexpr GLenum GL_DOT_PRODUCT_CONST_EYE_REFLECT_CUBE_MAP_NV = 0x86F3;
// GL_NV_texture_shader2
constexpr GLenum GL_DOT_PRODUCT_TEXTURE_3D_NV = 0x86EF;
// GL_NV_texture_shader3
constexpr GLenum GL_OFFSET_PROJECTIVE_TEXTURE_2D_NV = 0x8850;
constexpr GLenum GL_OFFSET_PROJECTIVE_TEXTURE_2D_SCALE_NV = 0x8851;
constexpr GLenum GL_OFFSET_PROJECTIVE_TEXTURE_RECTANGLE_NV = 0x8852;
constexpr GLenum GL_OFFSET_PROJECTIVE_TEXTURE_RECTANGLE_SCALE_NV = 0x8853;
constexpr GLenum GL_OFFSET_HILO_TEXTURE_2D_NV = 0x8854;
constexpr GLenum GL_OFFSET_HILO_TEXTURE_RECTANGLE_NV = 0x8855;
constexpr GLenum GL_OFFSET_HILO_PROJECTIVE_TEXTURE_2D_NV = 0x8856;
constexpr GLenum GL_OFFSET_HILO_PROJECTIVE_TEXTURE_RECTANGLE_NV = 0x8857;
constexpr GLenum GL_DEPENDENT_HILO_TEXTURE_2D_NV = 0x8858;
constexpr GLenum GL_DEPENDENT_RGB_TEXTURE_3D_NV = 0x8859;
constexpr GLenum GL_DEPENDENT_RGB_TEXTURE_CUBE_MAP_NV = 0x885A;
constexpr GLenum GL_DOT_PRODUCT_PASS_THROUGH_NV = 0x885B;
constexpr GLenum GL_DOT_PRODUCT_TEXTURE_1D_NV = 0x885C;
constexpr GLenum GL_DOT_PRODUCT_AFFINE_DEPTH_REPLACE_NV = 0x885D;
constexpr GLenum GL_FORCE_BLUE_TO_ONE_NV = 0x8860;
constexpr GLenum GL_HILO_NV = 0x86F4;
constexpr GLenum GL_DSDT_NV = 0x86F5;
constexpr GLenum GL_DSDT_MAG_NV = 0x86F6;
constexpr GLenum GL_DSDT_MAG_VIB_NV = 0x86F7;
constexpr GLenum GL_HILO16_NV = 0x86F8;
constexpr GLenum GL_SIGNED_HILO_NV = 0x86F9;
constexpr GLenum GL_SIGNED_HILO16_NV = 0x86FA;
constexpr GLenum GL_SIGNED_RGBA_NV = 0x86FB;
constexpr GLenum GL_SIGNED_RGBA8_NV = 0x86FC;
constexpr GLenum GL_SIGNED_RGB_NV = 0x86FE;
constexpr GLenum GL_SIGNED_RGB8_NV = 0x86FF;
constexpr GLenum GL_DSDT8_NV = 0x8709;
constexpr GLenum GL_DSDT8_MAG8_NV = 0x870A;
constexpr GLenum GL_DSDT8_MAG8_INTENSITY8_NV = 0x870B;
constexpr GLenum GL_DSDT_MAG_INTENSITY_NV = 0x86DC;

// GLSL (2.0 core)
constexpr GLenum GL_FRAGMENT_SHADER = 0x8B30;
constexpr GLenum GL_COMPILE_STATUS = 0x8B81;
constexpr GLenum GL_LINK_STATUS = 0x8B82;
// The length includes the terminating zero, so it can be used directly as a buffer size; 0 means
// there is no log.
constexpr GLenum GL_INFO_LOG_LENGTH = 0x8B84;
