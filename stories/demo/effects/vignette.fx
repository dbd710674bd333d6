semantic a_position : POSITION;
semantic a_texcoord0 : TEXCOORD0;
glsl common { precision mediump float; varying vec2 v_texcoord; }
glsl vs : common {
  attribute vec3 a_position; attribute vec2 a_texcoord0;
  void main() { v_texcoord = a_texcoord0; gl_Position = vec4(a_position, 1.0); }
}
glsl fs : common {
  uniform sampler2D u_texture0;
  uniform float u_strength;
  void main() {
    vec2 d = v_texcoord - vec2(0.5);
    float fade = 1.0 - u_strength * dot(d, d) * 2.0;
    gl_FragColor = vec4(texture2D(u_texture0, v_texcoord).rgb * fade, 1.0);
  }
}
technique default {
  VertexShader = vs;
  FragmentShader = fs;
  renderState { depthEnable = false; blendEnable = false; }
  samplerstate[0] = { addressModeS = clamp; addressModeT = clamp; }
}
