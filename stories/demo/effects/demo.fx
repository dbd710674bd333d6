semantic a_position : POSITION;
semantic a_normal : NORMAL;
semantic a_texcoord0 : TEXCOORD0;
glsl common { precision mediump float; varying vec2 v_texcoord; varying vec3 v_normal; }
glsl vs : common {
  attribute vec3 a_position; attribute vec3 a_normal; attribute vec2 a_texcoord0;
  uniform mat4 u_worldViewProjMatrix; uniform mat3 u_normalMatrix;
  void main() {
    v_texcoord = a_texcoord0;
    v_normal = u_normalMatrix * a_normal;
    gl_Position = u_worldViewProjMatrix * vec4(a_position, 1.0);
  }
}
glsl fs : common {
  uniform sampler2D u_texture0;
  uniform vec3 u_lightDirection; uniform vec3 u_lightDiffuse; uniform vec3 u_lightAmbient;
  uniform float u_highlight;
  void main() {
    vec3 n = normalize(v_normal);
    float lit = max(dot(n, -normalize(u_lightDirection)), 0.0);
    vec3 colour = texture2D(u_texture0, v_texcoord).rgb * (u_lightAmbient + u_lightDiffuse * lit);
    gl_FragColor = vec4(mix(colour, vec3(1.0, 0.9, 0.3), u_highlight), 1.0);
  }
}
technique default {
  VertexShader = vs;
  FragmentShader = fs;
  renderState { depthEnable = true; blendEnable = false; }
  samplerstate[0] = { addressModeS = repeat; addressModeT = clamp; }
}
