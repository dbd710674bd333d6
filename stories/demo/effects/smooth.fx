// The demo's subdivision surfaces. Their vertices arrive skinned and refined on the processor:
// positions in model space, normals already turned into world space. Lit as demo.fx lights its
// surfaces.
technique default {
  shaderCombinations { SCF_OSD | SCF_LIGHTING }
  vertexShader {
    uniform mat4 u_worldViewProjMatrix;
    attribute vec3 a_position;
    attribute vec3 a_normal;
    attribute vec2 a_texcoord;
    varying vec2 v_texcoord;
    varying vec3 v_normal;
    void main() {
      v_texcoord = a_texcoord;
      v_normal = a_normal;
      gl_Position = vec4(a_position, 1.0) * u_worldViewProjMatrix;
    }
  }
  fragmentShader {
    precision mediump float;
    uniform sampler2D u_texture0;
    uniform vec3 u_lightDirection[MAX_LIGHTS];
    uniform vec3 u_lightDiffuse[MAX_LIGHTS];
    uniform vec3 u_lightAmbient[MAX_LIGHTS];
    varying vec2 v_texcoord;
    varying vec3 v_normal;
    void main() {
      float lit = max(dot(normalize(v_normal), u_lightDirection[0]), 0.0);
      vec3 colour = texture2D(u_texture0, v_texcoord).rgb * (u_lightAmbient[0] + u_lightDiffuse[0] * lit);
      gl_FragColor = vec4(colour, 1.0);
    }
  }
  renderState { depthEnable = true; cullingEnable = false; blendEnable = false; }
  samplerstate[0] = { addressModeS = wrap; addressModeT = wrap; }
}
