#include "lib.fx"
#include "../../common/shared.fx"
shadercombinations skin { SCF_SKINNING, SCF_SKINNING | SCF_LIGHTING }
technique t { shaderCombinations = skin; renderstate = rs; samplerstate[7] = ss; textureUnit[2] = u_texture0;
  VertexShader = lib; FragmentShader { void main() {} } }
