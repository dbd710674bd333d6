semantic a_pos : POSITION;
glsl common { precision mediump float; }
glsl vs : common { attribute vec3 a_pos; uniform mat4 u_worldViewProjMatrix; void main() { gl_Position = u_worldViewProjMatrix * vec4(a_pos, 1.0); } }
glsl fs : common { uniform sampler2D u_texture0; void main() { gl_FragColor = vec4(1.0); } }
technique default {
  VertexShader = vs;
  FragmentShader = fs;
  renderState { depthEnable = false; blendEnable = true; blendSrc = one; blendDst = inv_src_alpha; }
  samplerstate[0] = { addressModeS = clamp; addressModeT = clamp; }
}
