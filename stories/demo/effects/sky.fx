// The surroundings: the texture as it is, seen from inside the sphere.
technique default {
  shaderCombinations { SCF_SKINNING }
  vertexShader {
    uniform mat4 u_blendPalette[MAX_BONES_PER_GROUP];
    uniform mat4 u_worldViewProjMatrix;
    attribute vec3 a_position;
    attribute vec2 a_texcoord0;
    attribute vec4 a_blendIndices;
    varying vec2 v_texcoord;
    void main() {
      v_texcoord = a_texcoord0;
      gl_Position = (vec4(a_position, 1.0) * u_blendPalette[int(a_blendIndices.x)]) * u_worldViewProjMatrix;
    }
  }
  fragmentShader {
    precision mediump float;
    uniform sampler2D u_texture0;
    varying vec2 v_texcoord;
    void main() { gl_FragColor = vec4(texture2D(u_texture0, v_texcoord).rgb, 1.0); }
  }
  renderState { depthEnable = true; cullingEnable = false; blendEnable = false; }
  samplerstate[0] = { addressModeS = wrap; addressModeT = clamp; }
}
